/*
 * Turns a finished check into one line of debug text and decides nothing itself. The outcome picks
 * the wording: a refusal goes on to give its reason and status, while a signer is named for a pass
 * as well. The texts are fixed English, outside translation.
 */
#include "system/publishercheck.h"

namespace {

QString reasonWords(PublisherCheck::Reason reason)
{
    switch (reason) {
    case PublisherCheck::Reason::None:
        break;
    case PublisherCheck::Reason::NoSignature:
        return QStringLiteral("no signature");
    case PublisherCheck::Reason::BadDigest:
        return QStringLiteral("bad digest");
    case PublisherCheck::Reason::OtherPublisher:
        return QStringLiteral("other publisher");
    case PublisherCheck::Reason::Untrusted:
        return QStringLiteral("signature not trusted");
    case PublisherCheck::Reason::Unreadable:
        return QStringLiteral("setup program not readable");
    case PublisherCheck::Reason::NoKeysCompiledIn:
        return QStringLiteral("the installer is signed, but was built without publisher keys");
    }
    // Reached by None, so a refusal without a reason still gives a complete line.
    return QStringLiteral("unknown");
}

QString signerWords(const PublisherCheck &check)
{
    return check.signer.isEmpty() ? QString() : QStringLiteral(", signer \"%1\"").arg(check.signer);
}

} // namespace

QString publisherCheckLine(const PublisherCheck &check)
{
    switch (check.outcome) {
    case PublisherCheck::Outcome::NotApplicable:
        return QString();
    case PublisherCheck::Outcome::NotChecked:
        return QStringLiteral("No publisher check: a development build, unsigned and without publisher keys");
    case PublisherCheck::Outcome::Passed:
        return QStringLiteral("Publisher check passed") + signerWords(check);
    case PublisherCheck::Outcome::Refused:
        break;
    }
    // The system's status only where it refused: another publisher's signature is valid.
    const QString status =
        check.status ? QStringLiteral(" (status 0x%1)").arg(check.status, 8, 16, QLatin1Char('0')) : QString();
    // Joined with + rather than another arg(), so a "%1" inside a signer's name stays as it is. A
    // status of 5 reads " (status 0x00000005)"; zero adds nothing.
    return QStringLiteral("Publisher check failed: ") + reasonWords(check.reason) + signerWords(check) + status;
}
