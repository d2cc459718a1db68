/*
 * Checks the decisions taken from a response's header alone, with no network or file involved. A
 * Content-Range value is parsed first on its own; then sets of ResponseFacts go through
 * handleResponse, which says whether to refuse the answer, start the file over, ask afresh or
 * retry later. The last test covers the wording given when a checksum file is of no use. The
 * tables also fix which reason wins when several apply, so reordering the checks in the tested
 * code can break rows that look unrelated.
 */
#include "download/checksum.h"
#include "download/responsehandling.h"

#include <QTest>

#include <optional>

// Lets the type travel in a QVariant, which the test table's columns and QFETCH need.
Q_DECLARE_METATYPE(ResponseRefusal)
Q_DECLARE_METATYPE(ChecksumAnswer)

class ResponseHandlingTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slot ending in _data first and then its partner once for each row, so the
    // column names and types in the two must match.
    void contentRangeIsRead_data();
    void contentRangeIsRead();
    void responseIsHandledByItsHeader_data();
    void responseIsHandledByItsHeader();
    void pageInTheProgramsPlaceIsRefused_data();
    void pageInTheProgramsPlaceIsRefused();
    void temporaryAnswersAreAskedAgain_data();
    void temporaryAnswersAreAskedAgain();
    void checksumRefusalNamesItsReason_data();
    void checksumRefusalNamesItsReason();
};

void ResponseHandlingTest::contentRangeIsRead_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<qint64>("completeLength");

    QTest::newRow("range of a known length") << "bytes 100-199/200" << true << qint64(100) << qint64(199)
                                             << qint64(200);
    // The asterisk for the length gives -1, but the range is still valid because its ends are
    // known.
    QTest::newRow("length unknown") << "bytes 100-199/*" << true << qint64(100) << qint64(199) << qint64(-1);
    // Here the range itself is unknown and only the length is given, so both ends are -1 while the
    // value counts as valid.
    QTest::newRow("unsatisfied range") << "bytes */200" << true << qint64(-1) << qint64(-1) << qint64(200);
    // The unit is matched without regard to case and outer spaces are dropped. A range of 0-0 is
    // one byte long, as both ends are inclusive.
    QTest::newRow("unit in capitals, spaces around") << "  BYTES 0-0/1 " << true << qint64(0) << qint64(0)
                                                     << qint64(1);
    QTest::newRow("missing") << QString() << false << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("empty") << "" << false << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("garbage") << "nonsense" << false << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("other unit") << "items 1-2/3" << false << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("no unit") << "100-199/200" << false << qint64(-1) << qint64(-1) << qint64(-1);
    // Either the range or the length may be unknown, but not both at once.
    QTest::newRow("nothing known") << "bytes */*" << false << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("ends before it starts") << "bytes 200-100/300" << false << qint64(-1) << qint64(-1)
                                           << qint64(-1);
    // Positions count from 0, so the last byte of 200 is 199 and an end of 200 is already outside.
    QTest::newRow("ends past the length") << "bytes 100-200/200" << false << qint64(-1) << qint64(-1)
                                          << qint64(-1);
    QTest::newRow("negative start") << "bytes -1-5/10" << false << qint64(-1) << qint64(-1) << qint64(-1);
    // The number does not fit into qint64; it has to make the whole value invalid rather than wrap
    // round or be cut to a limit.
    QTest::newRow("beyond 64 bits") << "bytes 0-1/99999999999999999999" << false << qint64(-1) << qint64(-1)
                                    << qint64(-1);
    QTest::newRow("words after it") << "bytes 0-1/2 extra" << false << qint64(-1) << qint64(-1) << qint64(-1);
}

void ResponseHandlingTest::contentRangeIsRead()
{
    QFETCH(QString, value);
    QFETCH(bool, valid);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(qint64, completeLength);

    const std::optional<ContentRange> range = parseContentRange(value);
    QCOMPARE(range.has_value(), valid);
    // An invalid value gives an empty optional, which must not be dereferenced; the -1 entries of
    // those rows are never compared.
    if (valid) {
        QCOMPARE(range->first, first);
        QCOMPARE(range->last, last);
        QCOMPARE(range->completeLength, completeLength);
    }
}

void ResponseHandlingTest::responseIsHandledByItsHeader_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("setupRequest");
    QTest::addColumn<bool>("firstSetupRequest");
    QTest::addColumn<qint64>("rangeFrom"); // -1: no Range sent; the file then starts empty
    QTest::addColumn<QString>("contentRange");
    QTest::addColumn<QString>("contentEncoding");
    QTest::addColumn<ResponseRefusal>("refusal");
    QTest::addColumn<bool>("rangeLines");
    QTest::addColumn<bool>("startOver");
    QTest::addColumn<bool>("askAfresh");

    // The checksum file names 200 bytes throughout.
    const QString none;
    // The matching rest for a file that already holds 100 of the 200 bytes: it starts at 100 and
    // ends at the last byte, 199.
    const QString rest = QStringLiteral("bytes 100-199/200");
    // Without a setup request, neither the status nor the encoding leads to a refusal here. The
    // rows for the checksum file expect None even for 404 and gzip.
    QTest::newRow("checksum file 404 is judged later") << 404 << false << false << qint64(-1) << none << none
                                                       << ResponseRefusal::None << false << false << false;
    QTest::newRow("checksum file 206 writes range lines") << 206 << false << false << qint64(-1) << rest << none
                                                          << ResponseRefusal::None << true << false << false;
    QTest::newRow("compressed checksum file is judged later") << 200 << false << false << qint64(-1) << none
                                                              << "gzip" << ResponseRefusal::None << false << false
                                                              << false;
    QTest::newRow("first setup request 200") << 200 << true << true << qint64(-1) << none << none << ResponseRefusal::None
                                             << false << false << false;
    // Differs from the next row only in being the first setup request, and that alone turns
    // rangeLines off for an otherwise equal 206.
    QTest::newRow("first setup request continued, 206") << 206 << true << true << qint64(100) << rest << none
                                                        << ResponseRefusal::None << false << false << false;
    QTest::newRow("later resumed request 206") << 206 << true << false << qint64(100) << rest << none
                                               << ResponseRefusal::None << true << false << false;
    // A 206 nobody asked for is accepted as long as it starts at 0, where the empty file starts,
    // and names the expected 200 bytes.
    QTest::newRow("206 for the whole program without a range") << 206 << true << true << qint64(-1)
                                                               << "bytes 0-199/200" << none << ResponseRefusal::None
                                                               << false << false << false;
    // The end need not be 199: the start matches the file's 100 bytes and the complete length is
    // 200, so these 50 bytes can still be appended.
    QTest::newRow("206 stopping short of the end") << 206 << true << false << qint64(100) << "bytes 100-149/200"
                                                   << none << ResponseRefusal::None << true << false << false;
    // A 200 carries the program from byte 0. Appended to the 100 bytes already there it would give
    // 300, so the file has to start over.
    QTest::newRow("resumed request answered 200") << 200 << true << false << qint64(100) << none << none
                                                  << ResponseRefusal::None << false << true << false;
    QTest::newRow("first request continued across runs answered 200") << 200 << true << true << qint64(100)
                                                                      << none << none << ResponseRefusal::None << false
                                                                      << true << false;
    // Identity means no encoding at all, so it is accepted, whatever its case and surrounding
    // spaces.
    QTest::newRow("identity named") << 200 << true << true << qint64(-1) << none << " Identity " << ResponseRefusal::None
                                    << false << false << false;
    QTest::newRow("404") << 404 << true << true << qint64(-1) << none << none << ResponseRefusal::Status << false << false
                         << false;
    QTest::newRow("500 to a resumed request") << 500 << true << false << qint64(100) << none << none
                                              << ResponseRefusal::Status << false << false << false;
    // With no range sent there is nothing to drop from the request, so asking afresh could not
    // help and the status is refused.
    QTest::newRow("416 to a request without a range") << 416 << true << true << qint64(-1) << "bytes */200"
                                                      << none << ResponseRefusal::Status << false << false << false;
    // The range that was sent is what the server turned down, so this is no refusal but a reason
    // to ask again without it. The next row shows that this does not depend on a Content-Range in
    // the answer.
    QTest::newRow("416 to a continued request") << 416 << true << false << qint64(100) << "bytes */50" << none
                                                << ResponseRefusal::None << false << false << true;
    QTest::newRow("416 to the first request, continued across runs") << 416 << true << true << qint64(100)
                                                                     << none << none << ResponseRefusal::None << false
                                                                     << false << true;
    QTest::newRow("301") << 301 << true << true << qint64(-1) << none << none << ResponseRefusal::Redirect << false
                         << false << false;
    QTest::newRow("302") << 302 << true << true << qint64(-1) << none << none << ResponseRefusal::Redirect << false
                         << false << false;
    QTest::newRow("307 to a resumed request") << 307 << true << false << qint64(100) << none << none
                                              << ResponseRefusal::Redirect << false << false << false;
    QTest::newRow("gzip on 200") << 200 << true << true << qint64(-1) << none << "gzip" << ResponseRefusal::Encoded
                                 << false << false << false;
    // The range fits, yet the answer is refused: encoded bytes cannot continue a file whose first
    // 100 bytes are plain.
    QTest::newRow("deflate on a continued 206") << 206 << true << false << qint64(100) << rest << "deflate"
                                                << ResponseRefusal::Encoded << false << false << false;
    // The refusal comes before starting over, so startOver stays false and an unusable body does
    // not cost the 100 bytes already held.
    QTest::newRow("gzip on 200 to a resumed request") << 200 << true << false << qint64(100) << none << "gzip"
                                                      << ResponseRefusal::Encoded << false << false << false;
    // Appending this would put bytes 0 to 199 behind the 100 already held, so the start has to
    // equal rangeFrom exactly.
    QTest::newRow("206 from the wrong start") << 206 << true << false << qint64(100) << "bytes 0-199/200" << none
                                              << ResponseRefusal::WrongRange << false << false << false;
    QTest::newRow("206 of another length") << 206 << true << false << qint64(100) << "bytes 100-299/300" << none
                                           << ResponseRefusal::WrongRange << false << false << false;
    // An unknown length parses as a valid range, but -1 cannot confirm the expected 200 bytes, so
    // it is refused here.
    QTest::newRow("206 of an unknown length") << 206 << true << false << qint64(100) << "bytes 100-199/*" << none
                                              << ResponseRefusal::WrongRange << false << false << false;
    QTest::newRow("206 without Content-Range") << 206 << true << false << qint64(100) << none << none
                                               << ResponseRefusal::WrongRange << false << false << false;
    // This also parses as valid, with a start of -1, which does not match 100.
    QTest::newRow("206 naming no range") << 206 << true << false << qint64(100) << "bytes */200" << none
                                         << ResponseRefusal::WrongRange << false << false << false;
    QTest::newRow("206 with garbage") << 206 << true << false << qint64(100) << "bytes=100-" << none
                                      << ResponseRefusal::WrongRange << false << false << false;
    // The file is empty, so a body starting at 100 would leave out the first 100 bytes.
    QTest::newRow("206 from a later start to a request without a range") << 206 << true << true << qint64(-1)
                                                                         << rest << none << ResponseRefusal::WrongRange
                                                                         << false << false << false;
}

void ResponseHandlingTest::responseIsHandledByItsHeader()
{
    QFETCH(int, status);
    QFETCH(bool, setupRequest);
    QFETCH(bool, firstSetupRequest);
    QFETCH(qint64, rangeFrom);
    QFETCH(QString, contentRange);
    QFETCH(QString, contentEncoding);
    QFETCH(ResponseRefusal, refusal);
    QFETCH(bool, rangeLines);
    QFETCH(bool, startOver);
    QFETCH(bool, askAfresh);

    ResponseFacts facts;
    facts.status = status;
    facts.setupRequest = setupRequest;
    facts.firstSetupRequest = firstSetupRequest;
    // Both -1 and 0 count as no content, so only a positive start stands for bytes kept from
    // before.
    facts.fileHasContent = rangeFrom > 0;
    facts.rangeFrom = rangeFrom;
    // Each complete length in the rows is measured against this size; 300 in one of them is what
    // makes that range wrong.
    facts.expectedSize = 200;
    facts.contentRange = contentRange;
    facts.contentEncoding = contentEncoding;
    const ResponseHandling handling = handleResponse(facts);
    QCOMPARE(handling.refusal, refusal);
    QCOMPARE(handling.rangeLines, rangeLines);
    QCOMPARE(handling.startOver, startOver);
    QCOMPARE(handling.askAfresh, askAfresh);
}

void ResponseHandlingTest::pageInTheProgramsPlaceIsRefused_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("setupRequest");
    QTest::addColumn<qint64>("rangeFrom"); // -1: no Range sent
    QTest::addColumn<QString>("contentRange");
    QTest::addColumn<qint64>("contentLength"); // -1: none announced
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("startOver");

    // The checksum file names 200 bytes throughout.
    const QString none;
    const QString rest = QStringLiteral("bytes 100-199/200");
    QTest::newRow("fresh, the whole program") << 200 << true << qint64(-1) << none << qint64(200) << false << false;
    QTest::newRow("fresh, a page") << 200 << true << qint64(-1) << none << qint64(512) << true << false;
    // A length of 0 is an announced length and differs from 200, unlike -1, which says nothing and
    // lets the answer through.
    QTest::newRow("fresh, an empty answer") << 200 << true << qint64(-1) << none << qint64(0) << true << false;
    QTest::newRow("fresh, length not announced") << 200 << true << qint64(-1) << none << qint64(-1) << false
                                                 << false;
    QTest::newRow("range ignored, the whole program") << 200 << true << qint64(100) << none << qint64(200) << false
                                                      << true;
    // Without the refusal, the ignored range would call for starting over. A page must not empty
    // the file, so startOver stays false.
    QTest::newRow("range ignored, a page") << 200 << true << qint64(100) << none << qint64(512) << true << false;
    QTest::newRow("range ignored, length not announced") << 200 << true << qint64(100) << none << qint64(-1)
                                                         << false << true;
    // For a 206 the length is compared with the range and not with the whole program: 199 - 100 +
    // 1 = 100 bytes.
    QTest::newRow("206, the rest") << 206 << true << qint64(100) << rest << qint64(100) << false << false;
    // The range promises 100 bytes but only 50 are announced. The two headers contradict each
    // other, so the body is not taken.
    QTest::newRow("206 shorter than its range") << 206 << true << qint64(100) << rest << qint64(50) << true << false;
    QTest::newRow("206 longer than its range") << 206 << true << qint64(100) << rest << qint64(512) << true
                                               << false;
    QTest::newRow("206, length not announced") << 206 << true << qint64(100) << rest << qint64(-1) << false << false;
    // 512 differs from 200 here as well, but that size describes the setup program and says
    // nothing about the checksum file's own length.
    QTest::newRow("the checksum file is judged by its content") << 200 << false << qint64(-1) << none << qint64(512)
                                                                << false << false;
}

void ResponseHandlingTest::pageInTheProgramsPlaceIsRefused()
{
    QFETCH(int, status);
    QFETCH(bool, setupRequest);
    QFETCH(qint64, rangeFrom);
    QFETCH(QString, contentRange);
    QFETCH(qint64, contentLength);
    QFETCH(bool, refused);
    QFETCH(bool, startOver);

    ResponseFacts facts;
    facts.status = status;
    facts.setupRequest = setupRequest;
    facts.firstSetupRequest = true;
    facts.fileHasContent = rangeFrom > 0;
    facts.rangeFrom = rangeFrom;
    facts.expectedSize = 200;
    facts.contentRange = contentRange;
    // The announced body length is the fact under test here; the other facts are chosen so that
    // nothing else leads to a refusal.
    facts.contentLength = contentLength;
    const ResponseHandling handling = handleResponse(facts);
    QCOMPARE(handling.refusal, refused ? ResponseRefusal::NotTheProgram : ResponseRefusal::None);
    QCOMPARE(handling.startOver, startOver);
}

void ResponseHandlingTest::temporaryAnswersAreAskedAgain_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("setupRequest");
    QTest::addColumn<bool>("retryLater");
    QTest::addColumn<ResponseRefusal>("refusal"); // once no retry is left

    // The list mixes 4xx and 5xx codes, so the choice cannot be made by the hundreds digit: 501
    // and 505 below are not retried, while 408 and 429 are.
    for (int status : {408, 429, 500, 502, 503, 504}) {
        // The refusal is set together with retryLater, so a caller with no retries left already
        // has its reason. addRow formats the status into the name, which keeps the row names
        // distinct.
        QTest::addRow("%d for the setup program", status) << status << true << true << ResponseRefusal::Status;
        QTest::addRow("%d for the checksum file", status) << status << false << true << ResponseRefusal::None;
    }
    for (int status : {400, 403, 404, 410, 416, 501, 505}) {
        QTest::addRow("%d for the checksum file", status) << status << false << false << ResponseRefusal::None;
    }
    // For the setup program a lasting error differs from a temporary one only in retryLater; the
    // refusal is Status in both cases.
    QTest::newRow("404 for the setup program") << 404 << true << false << ResponseRefusal::Status;
    QTest::newRow("501 for the setup program") << 501 << true << false << ResponseRefusal::Status;
    QTest::newRow("302 for the setup program") << 302 << true << false << ResponseRefusal::Redirect;
    QTest::newRow("200 for the setup program") << 200 << true << false << ResponseRefusal::None;
}

void ResponseHandlingTest::temporaryAnswersAreAskedAgain()
{
    QFETCH(int, status);
    QFETCH(bool, setupRequest);
    QFETCH(bool, retryLater);
    QFETCH(ResponseRefusal, refusal);

    ResponseFacts facts;
    facts.status = status;
    facts.setupRequest = setupRequest;
    facts.firstSetupRequest = true;
    // The range, encoding and length facts keep their defaults, so the outcome depends on the
    // status and the kind of request.
    facts.expectedSize = 200;
    const ResponseHandling handling = handleResponse(facts);
    QCOMPARE(handling.retryLater, retryLater);
    QCOMPARE(handling.refusal, refusal);
}

void ResponseHandlingTest::checksumRefusalNamesItsReason_data()
{
    QTest::addColumn<ChecksumAnswer>("answer");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("reason");

    // The fields are the status, its phrase, the content encoding and the redirect target, in that
    // order.
    const ChecksumAnswer ok{200, QStringLiteral("OK"), QString(), QString()};
    // The size is 0 and the digest is absent too, yet only the missing storage is named, so that
    // check comes first.
    QTest::newRow("nothing stored") << ok << qint64(0) << false << "nothing was stored";
    QTest::newRow("status") << ChecksumAnswer{404, QStringLiteral("Not Found"), QString(), QString()} << qint64(0)
                            << true << "the server answered 404 Not Found";
    // An empty phrase must leave no trailing space after the number.
    QTest::newRow("status without a phrase") << ChecksumAnswer{500, QString(), QString(), QString()} << qint64(0)
                                             << true << "the server answered 500";
    QTest::newRow("redirect") << ChecksumAnswer{302, QStringLiteral("Found"), QString(),
                                                QStringLiteral("http://mirror.example.test/a.md5")}
                              << qint64(0) << true
                              << "the server answered 302 Found and pointed to http://mirror.example.test/a.md5";
    // A redirect without a target still gets a complete sentence, with "nowhere" in the place of
    // the address.
    QTest::newRow("redirect nowhere") << ChecksumAnswer{301, QStringLiteral("Moved"), QString(), QString()}
                                      << qint64(0) << true << "the server answered 301 Moved and pointed to nowhere";
    // The size of 0 would be a reason as well, but the encoding is named first because it can
    // explain why nothing readable was found.
    QTest::newRow("encoding") << ChecksumAnswer{200, QStringLiteral("OK"), QStringLiteral("gzip"), QString()}
                              << qint64(0) << true << "it came with Content-Encoding gzip";
    QTest::newRow("no size") << ok << qint64(0) << true << "it names no Content-Length above 0";
    // A size of 1000 gets past the size check, which leaves the absent digest as the first thing
    // to report.
    QTest::newRow("no digest") << ok << qint64(1000) << true << "it names no MD5 of 32 hexadecimal digits";
}

void ResponseHandlingTest::checksumRefusalNamesItsReason()
{
    QFETCH(ChecksumAnswer, answer);
    QFETCH(qint64, size);
    QFETCH(bool, stored);
    QFETCH(QString, reason);

    // Only the size is filled in, so no row supplies a digest and each one has at least that
    // reason to be refused.
    ChecksumInfo info;
    info.size = size;
    QCOMPARE(checksumRefusalReason(answer, info, stored), reason);
}

// No application object is created; the functions tested here work on plain values and need no
// event loop.
QTEST_APPLESS_MAIN(ResponseHandlingTest)
#include "tst_responsehandling.moc"
