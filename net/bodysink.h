#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Where a request's body goes: the client hands it each piece in order, as it arrives.
// A sink that cannot keep up says so in hasRoom(); the client then leaves the body in
// the reply, whose bounded buffer holds the server back, until roomAvailable().
class BodySink : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BodySink)

public:
    using QObject::QObject;

    // False while a piece of this size cannot be taken; roomAvailable() follows once it can.
    virtual bool hasRoom(qint64 pieceBytes) = 0;
    // Takes the next piece; false, with errorString() saying why, when it could not keep it.
    virtual bool write(const QByteArray &piece) = 0;
    virtual QString errorString() const = 0;

signals:
    void roomAvailable();
};
