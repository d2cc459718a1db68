// The checksum file's request as the session makes it, against in-process servers.
#include "support/httpfixture.h"
#include "support/sessionrun.h"

#include <QTest>

class ChecksumRequestTest : public QObject
{
    Q_OBJECT

private slots:
    void checksumFileComesFromItsOwnServer_data();
    void checksumFileComesFromItsOwnServer();
};

void ChecksumRequestTest::checksumFileComesFromItsOwnServer_data()
{
    QTest::addColumn<bool>("otherServer");

    QTest::newRow("another port") << true;
    QTest::newRow("the download server") << false;
}

void ChecksumRequestTest::checksumFileComesFromItsOwnServer()
{
    QFETCH(bool, otherServer);

    HttpFixture downloads;
    HttpFixture checksums;
    downloads.serveProgram(30000);
    checksums.serveProgram(30000);
    HttpFixture &md5Server = otherServer ? checksums : downloads;
    SessionRun run(QStringLiteral("http://127.0.0.1:%1/pc/setup.exe").arg(downloads.port()),
                   QStringLiteral("http://127.0.0.1:%1/pc/setup.exe.md5").arg(md5Server.port()));
    QVERIFY(run.settled);

    QVERIFY(run.session->prepareDownloadFolder());
    QVERIFY(run.session->start());
    QTRY_COMPARE(run.handOffs, 1);

    QVERIFY(run.refusals.isEmpty());
    QCOMPARE(checksums.requests.size(), otherServer ? 1 : 0);
    QCOMPARE(downloads.requests.size(), otherServer ? 1 : 2);
    QCOMPARE(md5Server.requests.constFirst().target, QByteArray("/pc/setup.exe.md5"));
    QCOMPARE(md5Server.requests.constFirst().header("Host"), "127.0.0.1:" + QByteArray::number(md5Server.port()));
    QCOMPARE(downloads.requests.constLast().target, QByteArray("/pc/setup.exe"));
}

QTEST_GUILESS_MAIN(ChecksumRequestTest)
#include "tst_checksumrequest.moc"
