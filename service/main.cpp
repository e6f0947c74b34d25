// SPDX-License-Identifier: GPL-3.0-or-later
// korvalen-service: the web service the console signs in to. It keeps its users in an SQL
// database, answers the sign-in script over HTTP(S) and tells signed-in users each other's
// internet-call address.
#include "service/HttpFront.h"
#include "service/LoginDesk.h"
#include "service/ServiceKeys.h"
#include "service/UserStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTextStream>
#include <QUrl>
#include <cstdio>

namespace {

const char* const kUsage = R"(Usage:
  korvalen-service add-user NAME --db DB [--password PASSWORD]   (else the password is read from stdin)
  korvalen-service remove-user NAME --db DB
  korvalen-service list-users --db DB
  korvalen-service make-keys --out KEYFILE
  korvalen-service serve --listen HOST:PORT --db DB --keys KEYFILE --log LOGFILE
                   [--tls-cert CERT.pem --tls-key KEY.pem] [--presence-period SECONDS]
DB is a SQLite file, or postgresql://user:password@host:port/database.
)";

int Fail(const QString& message, int code = 1)
{
    std::fprintf(stderr, "korvalen-service: %s\n", qPrintable(message));
    return code;
}

int Usage(const QString& problem)
{
    std::fprintf(stderr, "korvalen-service: %s\n%s", qPrintable(problem), kUsage);
    return 2;
}

QByteArray ReadFile(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return {};
    }
    return f.readAll();
}

int MakeKeyFiles(const QString& out)
{
    if (out.isEmpty())
        return Usage(QStringLiteral("make-keys needs --out KEYFILE for the service's halves"));
    const MadeKeys made = ::MakeKeys();
    QFile f(out);
    if (f.exists())
        return Fail(QStringLiteral("%1 exists; the consoles signed in with its keys would stop working. "
                                   "Remove it first if you mean to replace it.")
                        .arg(out));
    if (!f.open(QIODevice::WriteOnly) || f.write(made.service.write()) < 0)
        return Fail(QStringLiteral("cannot write %1: %2").arg(out, f.errorString()));
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QTextStream o(stdout);
    o << "Service keys written to " << out << ".\n"
      << "Enter these in each console's sign-in service dialog (exponent, modulus), or as\n"
      << "these values in its settings section \"setting\":\n";
    for (int k = 0; k < ServiceKeys::kPairs; ++k)
        o << ServiceKeys::kClientKeys[k] << '=' << made.client.keys[k].exponent << ',' << made.client.keys[k].modulus
          << '\n';
    return 0;
}

int Serve(const QCommandLineParser& args)
{
    for (const char* needed : {"listen", "db", "keys", "log"}) {
        if (args.value(QString::fromLatin1(needed)).isEmpty())
            return Usage(QStringLiteral("serve needs --%1").arg(QString::fromLatin1(needed)));
    }
    const QUrl listen(QStringLiteral("//") + args.value(QStringLiteral("listen")));
    const QHostAddress host(listen.host());
    if (host.isNull() || listen.port() < 0)
        return Usage(QStringLiteral("--listen wants an address and a port, like 127.0.0.1:8080 or [::1]:8080"));
    bool periodOk = true;
    const int period = args.isSet(QStringLiteral("presence-period"))
                           ? args.value(QStringLiteral("presence-period")).toInt(&periodOk)
                           : LoginDesk::kDefaultPresencePeriod;
    if (!periodOk || period < 1 || period > 86400)
        return Usage(QStringLiteral("--presence-period is 1 to 86400 seconds"));

    QString error;
    const QByteArray keyText = ReadFile(args.value(QStringLiteral("keys")), &error);
    if (!error.isEmpty())
        return Fail(error);
    const auto keys = ServiceKeys::read(keyText, &error);
    if (!keys)
        return Fail(QStringLiteral("%1: %2").arg(args.value(QStringLiteral("keys")), error));

    UserStore users;
    if (!users.open(args.value(QStringLiteral("db"))))
        return Fail(users.lastError());
    QFile log(args.value(QStringLiteral("log")));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
        return Fail(QStringLiteral("cannot write the log %1: %2").arg(log.fileName(), log.errorString()));

    LoginDesk desk(users, *keys, period);
    HttpFront front(desk, &log);
    const bool tls = args.isSet(QStringLiteral("tls-cert")) || args.isSet(QStringLiteral("tls-key"));
    if (tls) {
        const QByteArray certText = ReadFile(args.value(QStringLiteral("tls-cert")), &error);
        const QByteArray keyPem =
            error.isEmpty() ? ReadFile(args.value(QStringLiteral("tls-key")), &error) : QByteArray();
        if (!error.isEmpty())
            return Fail(error);
        const QList<QSslCertificate> chain = QSslCertificate::fromData(certText, QSsl::Pem);
        QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || key.isNull())
            return Fail(QStringLiteral("--tls-cert and --tls-key need a PEM certificate and its PEM private key"));
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
        front.sslSetup(config);
    }
    const quint16 port = front.listen(host, quint16(listen.port()));
    if (port == 0)
        return Fail(QStringLiteral("cannot listen on %1").arg(args.value(QStringLiteral("listen"))));
    // tests and scripts read the port from this line
    std::printf("korvalen-service: listening on %s:%u (%s)\n", qPrintable(host.toString()), unsigned(port),
                tls ? "https" : "http");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvalen-service"));
    QCommandLineParser args;
    args.addHelpOption();
    for (const auto& [name, value] :
         std::initializer_list<std::pair<const char*, const char*>>{{"db", "DB"},
                                                                    {"password", "PASSWORD"},
                                                                    {"listen", "HOST:PORT"},
                                                                    {"keys", "KEYFILE"},
                                                                    {"log", "LOGFILE"},
                                                                    {"tls-cert", "CERT"},
                                                                    {"tls-key", "KEY"},
                                                                    {"presence-period", "SECONDS"},
                                                                    {"out", "KEYFILE"}})
        args.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QString::fromLatin1(value)));
    args.addPositionalArgument(QStringLiteral("command"), QStringLiteral("what to do"));
    if (!args.parse(app.arguments()))
        return Usage(args.errorText());
    if (args.isSet(QStringLiteral("help"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const QStringList words = args.positionalArguments();
    const QString command = words.value(0);
    if (command == u"serve")
        return Serve(args);
    if (command == u"make-keys")
        return MakeKeyFiles(args.value(QStringLiteral("out")));
    if (command != u"add-user" && command != u"remove-user" && command != u"list-users")
        return Usage(command.isEmpty() ? QStringLiteral("no command given")
                                       : QStringLiteral("unknown command \"%1\"").arg(command));
    if (args.value(QStringLiteral("db")).isEmpty())
        return Usage(QStringLiteral("%1 needs --db").arg(command));
    const bool needsName = command != u"list-users";
    if (needsName && words.size() != 2)
        return Usage(QStringLiteral("%1 needs one user name").arg(command));
    UserStore users;
    if (!users.open(args.value(QStringLiteral("db"))))
        return Fail(users.lastError());
    if (command == u"list-users") {
        const QStringList names = users.users();
        if (!users.lastError().isEmpty())
            return Fail(users.lastError());
        for (const QString& name : names)
            std::printf("%s\n", qPrintable(name));
        return 0;
    }
    const QString name = words.at(1);
    if (command == u"remove-user")
        return users.removeUser(name) ? 0 : Fail(users.lastError());
    QString password = args.value(QStringLiteral("password"));
    if (!args.isSet(QStringLiteral("password"))) {
        QTextStream in(stdin);
        password = in.readLine();
    }
    return users.addUser(name, password) ? 0 : Fail(users.lastError());
}
