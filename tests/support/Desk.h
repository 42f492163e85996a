#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// One desk of the tests where several save at once: a process of its own (the concurrency_desk
// helper, whose command and arguments it is given), spoken to and heard line by line.
class Desk {
public:
    explicit Desk(const QStringList& arguments);
    ~Desk();
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    void Tell(const QByteArray& line);
    // The next line the desk prints; empty when it ends or says nothing for five minutes (a race
    // on a loaded machine says nothing until it is done).
    QString Hear();
    // Whether the desk has printed a line not yet heard.
    bool HasSaid();
    int Finish();

private:
    QProcess process_;
};
