/*
 * Keeps header lines in a list and renders them as text behind a first line that each derived
 * class supplies. Setting and looking up a key both walk the list from the front, and a line is
 * appended only when no key matched, so no key occurs twice, whatever its case.
 */
#include "net/httpheader.h"

void HttpHeader::setValue(const QString &key, const QString &value)
{
    for (auto &line : m_values) {
        // A match keeps its place in the order and its first spelling: setting "host" after "Host"
        // changes only the value.
        if (line.first.compare(key, Qt::CaseInsensitive) == 0) {
            line.second = value;
            return;
        }
    }
    m_values.append({key, value});
}

QString HttpHeader::value(const QString &key) const
{
    for (const auto &line : m_values) {
        if (line.first.compare(key, Qt::CaseInsensitive) == 0)
            return line.second;
    }
    return QString();
}

QString HttpHeader::toString() const
{
    QString text = firstLine() + QLatin1String("\r\n");
    for (const auto &line : m_values)
        text += line.first + QLatin1String(": ") + line.second + QLatin1String("\r\n");
    // With no lines set, the text is the first line followed by two CRLFs, which still ends the
    // header.
    return text + QLatin1String("\r\n");
}

void HttpRequestHeader::setRequest(const QString &method, const QString &path, int majorVersion, int minorVersion)
{
    m_method = method;
    m_path = path;
    m_major = majorVersion;
    m_minor = minorVersion;
}

QString HttpRequestHeader::firstLine() const
{
    // Joined, not formatted: an encoded path such as "/a%3Cb" holds markers that a
    // later arg() would fill.
    return m_method + QLatin1Char(' ') + m_path + QLatin1String(" HTTP/") + QString::number(m_major)
        + QLatin1Char('.') + QString::number(m_minor);
}

HttpResponseHeader::HttpResponseHeader(int statusCode, const QString &reasonPhrase, int majorVersion, int minorVersion)
{
    setStatusLine(statusCode, reasonPhrase, majorVersion, minorVersion);
}

void HttpResponseHeader::setStatusLine(int statusCode, const QString &reasonPhrase, int majorVersion, int minorVersion)
{
    m_status = statusCode;
    m_reason = reasonPhrase;
    m_major = majorVersion;
    m_minor = minorVersion;
}

QString HttpResponseHeader::firstLine() const
{
    // Status 404 with the reason "Not Found" and the default version gives "HTTP/1.1 404 Not
    // Found"; an empty reason leaves the space after the code.
    return QLatin1String("HTTP/") + QString::number(m_major) + QLatin1Char('.') + QString::number(m_minor)
        + QLatin1Char(' ') + QString::number(m_status) + QLatin1Char(' ') + m_reason;
}
