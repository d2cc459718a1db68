#include "download/retrypolicy.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr seconds longestWait{15};
constexpr seconds longestRetryAfter{30};
constexpr double spread = 0.1;

int monthNumber(const QString &name)
{
    static const QStringList months{
        QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
        QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
        QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    return int(months.indexOf(name, 0)) + 1;
}

// The three forms HTTP allows, in UTC: the preferred one ("Sun, 06 Nov 1994 08:49:37
// GMT"), then the two obsolete ones a server may still send ("Sunday, 06-Nov-94
// 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994").
QDateTime parseHttpDate(const QString &text, const QDateTime &now)
{
    static const QRegularExpression imf(QStringLiteral(
        "\\A[A-Za-z]{3}, (\\d{2}) ([A-Za-z]{3}) (\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}) GMT\\z"));
    static const QRegularExpression rfc850(QStringLiteral(
        "\\A[A-Za-z]+, (\\d{2})-([A-Za-z]{3})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) GMT\\z"));
    static const QRegularExpression asctime(QStringLiteral(
        "\\A[A-Za-z]{3} ([A-Za-z]{3}) +(\\d{1,2}) (\\d{2}):(\\d{2}):(\\d{2}) (\\d{4})\\z"));

    int year = 0;
    int month = 0;
    int day = 0;
    int timeAt = 0; // the group of the hour
    QRegularExpressionMatch match;
    if ((match = imf.match(text)).hasMatch()) {
        day = match.captured(1).toInt();
        month = monthNumber(match.captured(2));
        year = match.captured(3).toInt();
        timeAt = 4;
    } else if ((match = rfc850.match(text)).hasMatch()) {
        day = match.captured(1).toInt();
        month = monthNumber(match.captured(2));
        // A two-digit year more than fifty years ahead means the century gone by.
        const int thisYear = now.toUTC().date().year();
        year = thisYear - thisYear % 100 + match.captured(3).toInt();
        if (year > thisYear + 50)
            year -= 100;
        timeAt = 4;
    } else if ((match = asctime.match(text)).hasMatch()) {
        month = monthNumber(match.captured(1));
        day = match.captured(2).toInt();
        year = match.captured(6).toInt();
        timeAt = 3;
    } else {
        return {};
    }
    const QDate date(year, month, day);
    const QTime time(match.captured(timeAt).toInt(), match.captured(timeAt + 1).toInt(),
                     match.captured(timeAt + 2).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

RetryPolicy::RetryPolicy(RandomSource random) : m_random(std::move(random))
{
    if (!m_random)
        m_random = [] { return QRandomGenerator::global()->generateDouble(); };
}

bool RetryPolicy::isTemporary(HttpClient::Error error)
{
    switch (error) {
    case HttpClient::HostNotFound:
    case HttpClient::ConnectionRefused: // the client's code for a connect timeout too
    case HttpClient::TimedOut:          // a line that went silent
    case HttpClient::UnexpectedClose:
    case HttpClient::WrongContentLength: // closed before the announced body ended
        return true;
    default:
        return false;
    }
}

bool RetryPolicy::isTemporaryStatus(int status)
{
    switch (status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

milliseconds RetryPolicy::wait(int retry, std::optional<milliseconds> retryAfter) const
{
    // 1, 2, 4, 8 s; the shift is bounded before it could overflow.
    const milliseconds base = retry >= 5 ? milliseconds(longestWait)
                                         : std::min<milliseconds>(seconds(1 << std::max(retry - 1, 0)), longestWait);
    const double factor = 1.0 - spread + 2 * spread * std::clamp(m_random(), 0.0, 1.0);
    const milliseconds own(qRound64(double(base.count()) * factor));
    if (!retryAfter)
        return own;
    return std::max(own, std::clamp<milliseconds>(*retryAfter, milliseconds(0), longestRetryAfter));
}

std::optional<milliseconds> parseRetryAfter(const QString &value, const QDateTime &now)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        bool ok = false;
        const qint64 count = text.toLongLong(&ok);
        // More digits than 64 bits hold is still a number of seconds: a very long one.
        if (!ok || count > std::chrono::duration_cast<seconds>(milliseconds::max()).count())
            return milliseconds::max();
        return milliseconds(seconds(count));
    }
    const QDateTime date = parseHttpDate(text, now);
    if (!date.isValid())
        return std::nullopt;
    return milliseconds(std::max<qint64>(now.msecsTo(date), 0));
}
