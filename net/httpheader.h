#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Header lines in the order they were set; a key is matched without regard to case.
class HttpHeader
{
public:
    virtual ~HttpHeader() = default;

    // Replaces the value of the first line with this key, or appends a line.
    void setValue(const QString &key, const QString &value);
    // The value of the line with this key; a null string when there is none.
    QString value(const QString &key) const;
    QList<QPair<QString, QString>> values() const { return m_values; }

    // The first line, the "Key: value" lines, each ending CRLF, then an empty line.
    QString toString() const;

protected:
    virtual QString firstLine() const = 0;

private:
    QList<QPair<QString, QString>> m_values;
};

class HttpRequestHeader : public HttpHeader
{
public:
    HttpRequestHeader() = default;
    void setRequest(const QString &method, const QString &path, int majorVersion = 1, int minorVersion = 1);
    QString method() const { return m_method; }
    QString path() const { return m_path; }
    int majorVersion() const { return m_major; }
    int minorVersion() const { return m_minor; }

protected:
    QString firstLine() const override;

private:
    QString m_method;
    QString m_path;
    int m_major = 1;
    int m_minor = 1;
};

class HttpResponseHeader : public HttpHeader
{
public:
    HttpResponseHeader() = default;
    HttpResponseHeader(int statusCode, const QString &reasonPhrase, int majorVersion = 1, int minorVersion = 1);
    void setStatusLine(int statusCode, const QString &reasonPhrase, int majorVersion = 1, int minorVersion = 1);
    int statusCode() const { return m_status; }
    QString reasonPhrase() const { return m_reason; }
    int majorVersion() const { return m_major; }
    int minorVersion() const { return m_minor; }

protected:
    QString firstLine() const override;

private:
    int m_status = 0;
    QString m_reason;
    int m_major = 1;
    int m_minor = 1;
};

#include <QMetaType>
Q_DECLARE_METATYPE(HttpResponseHeader)
