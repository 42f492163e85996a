#include "support/Desk.h"

Desk::Desk(const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Each desk is known to the server by what it does ("hold desk"), so that a busy message can
    // be checked for the name of the desk that holds the record.
    env.insert(QStringLiteral("PGAPPNAME"), arguments.value(0) + QStringLiteral(" desk"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(ORVANDEL_DESK_BIN), arguments);
}

Desk::~Desk() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000))
        process_.kill();
    process_.waitForFinished();
}

void Desk::Tell(const QByteArray& line) {
    process_.write(line + '\n');
    process_.waitForBytesWritten(10000);
}

QString Desk::Hear() {
    while (!process_.canReadLine())
        if (!process_.waitForReadyRead(300000))
            return QString();
    return QString::fromUtf8(process_.readLine()).chopped(1);
}

bool Desk::HasSaid() {
    process_.waitForReadyRead(0);
    return process_.canReadLine();
}

int Desk::Finish() {
    process_.closeWriteChannel();
    process_.waitForFinished(120000);
    return process_.state() == QProcess::NotRunning ? process_.exitCode() : -1;
}
