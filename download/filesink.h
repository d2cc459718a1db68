#pragma once

#include "net/bodysink.h"

class DigestWorker;
class QFileDevice;

// A response's body on its way into an open file and, for the setup program, into its
// digests: each piece is written and flushed, then handed to the digests. Bytes that
// would wait in the digests' queue behind a part of the file they still read are read
// back from the file as well (DigestWorker::readsBack()), so that the transfer goes on
// meanwhile; otherwise the digests' full queue holds the transfer back.
class FileSink : public BodySink
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileSink)

public:
    explicit FileSink(DigestWorker *digests = nullptr, QObject *parent = nullptr);

    // The file the next request's body goes to; it stays open until that request has
    // ended.
    void setFile(QFileDevice *file) { m_file = file; }

    bool hasRoom(qint64 pieceBytes) override;
    bool write(const QByteArray &piece) override;
    QString errorString() const override { return m_error; }

private:
    bool readsBack() const;

    QFileDevice *m_file = nullptr;
    DigestWorker *const m_digests;
    QString m_error;
};
