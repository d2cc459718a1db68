#include "download/responsehandling.h"

#include "download/checksum.h"
#include "download/retrypolicy.h"

#include <QRegularExpression>

namespace {

// Absent, empty or "identity": the body is stored as the server keeps the file.
bool isIdentity(const QString &contentEncoding)
{
    const QString coding = contentEncoding.trimmed();
    return coding.isEmpty() || coding.compare(QLatin1String("identity"), Qt::CaseInsensitive) == 0;
}

// Only the bytes the file lacks, counted against the program the checksum file names,
// may follow what is on disk.
bool isRangeAskedFor(const QString &contentRange, qint64 rangeFrom, qint64 expectedSize)
{
    const std::optional<ContentRange> range = parseContentRange(contentRange);
    return range && range->first == qMax<qint64>(rangeFrom, 0) && range->completeLength == expectedSize;
}

// The body's length a 200, or a 206 naming its range, must have; -1 for none.
qint64 askedLength(const ResponseFacts &facts)
{
    if (facts.status != 206)
        return facts.expectedSize;
    const std::optional<ContentRange> range = parseContentRange(facts.contentRange);
    return range && range->first >= 0 ? range->last - range->first + 1 : -1;
}

} // namespace

std::optional<ContentRange> parseContentRange(const QString &value)
{
    static const QRegularExpression form(
        QStringLiteral("\\Abytes +(?:([0-9]+)-([0-9]+)|\\*)/([0-9]+|\\*)\\z"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(value.trimmed());
    if (!match.hasMatch())
        return std::nullopt;

    // A number too large for 64 bits reads as not numeric.
    const auto number = [&match](int group, qint64 &to) {
        bool ok = false;
        to = match.captured(group).toLongLong(&ok);
        return ok;
    };
    ContentRange range;
    const bool unsatisfied = !match.hasCaptured(1);
    const bool unknownLength = match.captured(3) == QLatin1String("*");
    if (unsatisfied && unknownLength)
        return std::nullopt;
    if (!unsatisfied && (!number(1, range.first) || !number(2, range.last) || range.last < range.first))
        return std::nullopt;
    if (!unknownLength
        && (!number(3, range.completeLength) || (!unsatisfied && range.last >= range.completeLength)))
        return std::nullopt;
    return range;
}

ResponseHandling handleResponse(const ResponseFacts &facts)
{
    ResponseHandling handling;
    if (!facts.setupRequest) {
        // The checksum file is judged by its content once it has arrived.
        handling.rangeLines = facts.status == 206;
        handling.retryLater = RetryPolicy::isTemporaryStatus(facts.status);
        return handling;
    }
    // What is on disk is no prefix of the server's program: only a fresh start helps.
    if (facts.status == 416 && facts.rangeFrom >= 0) {
        handling.askAfresh = true;
        return handling;
    }
    // Any other answer would put an error page or a redirect into the setup program.
    if (facts.status >= 300 && facts.status < 400) {
        handling.refusal = ResponseRefusal::Redirect;
        return handling;
    }
    if (facts.status != 200 && facts.status != 206) {
        handling.refusal = ResponseRefusal::Status;
        handling.retryLater = RetryPolicy::isTemporaryStatus(facts.status);
        return handling;
    }
    if (!isIdentity(facts.contentEncoding)) {
        handling.refusal = ResponseRefusal::Encoded;
        return handling;
    }
    if (facts.status == 206 && !isRangeAskedFor(facts.contentRange, facts.rangeFrom, facts.expectedSize)) {
        handling.refusal = ResponseRefusal::WrongRange;
        return handling;
    }
    // A page in the program's place must not touch what is on disk: the length tells
    // it before any byte of it arrives.
    if (facts.contentLength >= 0 && facts.contentLength != askedLength(facts)) {
        handling.refusal = ResponseRefusal::NotTheProgram;
        return handling;
    }
    handling.rangeLines = facts.status == 206 && !facts.firstSetupRequest;
    // A 200, or any answer to a request without a range, carries the program from its
    // first byte: after what the file holds it would double it or follow another one.
    handling.startOver = facts.fileHasContent && (facts.status == 200 || facts.rangeFrom < 0);
    return handling;
}

QString checksumRefusalReason(const ChecksumAnswer &answer, const ChecksumInfo &info, bool stored)
{
    if (!stored)
        return QStringLiteral("nothing was stored");
    const QString status = QString::number(answer.status)
        + (answer.reasonPhrase.isEmpty() ? QString() : QLatin1Char(' ') + answer.reasonPhrase);
    if (answer.status >= 300 && answer.status < 400)
        return QLatin1String("the server answered ") + status + QLatin1String(" and pointed to ")
            + (answer.location.isNull() ? QStringLiteral("nowhere") : answer.location);
    if (answer.status != 0 && answer.status != 200 && answer.status != 206)
        return QLatin1String("the server answered ") + status;
    if (!isIdentity(answer.contentEncoding))
        return QLatin1String("it came with Content-Encoding ") + answer.contentEncoding.trimmed();
    if (info.size <= 0)
        return QStringLiteral("it names no Content-Length above 0");
    return QStringLiteral("it names no MD5 of 32 hexadecimal digits");
}
