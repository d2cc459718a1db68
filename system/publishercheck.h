#pragma once

#include <QString>
#include <QtGlobal>

// What the platform says of the downloaded setup program's signature just before the
// start. The program and its checksum file may both come from whoever answers on the
// network; only the publisher's signature vouches for the program.
struct PublisherCheck {
    enum class Outcome {
        NotApplicable, // the system has no code signatures to check
        NotChecked,    // a development build: unsigned, and built without publisher keys
        Passed,        // signed with a publisher key the build was given
        Refused,       // must not be started; `reason` says why
    };
    enum class Reason {
        None,
        NoSignature,
        BadDigest,      // signed, but the bytes differ from what was signed
        OtherPublisher, // a valid signature with a key the build was not given
        Untrusted,      // any other refusal of the system: chain, expiry, usage...
        Unreadable,     // the held file could not be handed to the check
        NoKeysCompiledIn, // the installer is signed, but was built without publisher keys
    };

    Outcome outcome = Outcome::NotApplicable;
    Reason reason = Reason::None;
    QString signer;     // the signer's name, when the signature names one
    quint32 status = 0; // the system's own verdict, for the debug line

    bool refused() const { return outcome == Outcome::Refused; }
};

// The debug line that tells what was checked and, for a refusal, why and who signed;
// empty where there is nothing to check.
QString publisherCheckLine(const PublisherCheck &check);
