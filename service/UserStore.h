// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The service's users in an SQL database: a SQLite file, or PostgreSQL when given a
// "postgresql://user:password@host:port/database" address. Passwords are kept only as salted
// PBKDF2-SHA256 digests.
class UserStore
{
public:
    static constexpr int kIterations = 20000; // digest rounds of new passwords

    UserStore();
    ~UserStore();
    UserStore(const UserStore&) = delete;
    UserStore& operator=(const UserStore&) = delete;

    // Opens (and on first use sets up) the database; false with lastError() on failure.
    bool open(const QString& where);

    bool addUser(const QString& name, const QString& password);
    bool removeUser(const QString& name);
    QStringList users();
    // True only for a known user with this password.
    bool checkPassword(const QString& name, const QString& password);

    QString lastError() const { return lastError_; }

    // Why a name or password cannot be used; empty when it can.
    static QString nameProblem(const QString& name);
    static QString passwordProblem(const QString& password);

private:
    QSqlDatabase db_;
    QString connection_;
    QString lastError_;
};
