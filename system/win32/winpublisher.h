#pragma once

// The setup program's Authenticode signature and its publisher's key, in plain Win32
// without the toolkit, so that the Windows program and its tests under wine run the same
// code. Keys are compared, never names: anyone can buy a certificate with our name on it
// from some other authority, nobody can sign with our key.

#include <windows.h>

#include <array>
#include <string>
#include <vector>

namespace winpublisher {

// How the system judged a file's signature.
enum class Verdict {
    Valid,       // signed, the bytes are the signed ones, and the system trusts the signer
    NoSignature, // no signature at all, or not a file that can carry one
    BadDigest,   // signed, but the bytes differ from what was signed
    Untrusted,   // any other refusal: chain, expiry, usage, a damaged signature...
};

struct Signature {
    Verdict verdict = Verdict::NoSignature;
    long status = 0;                      // WinVerifyTrust's own result
    std::vector<unsigned char> publicKey; // the signer's SubjectPublicKeyInfo (DER); empty without signer
    std::wstring signer;                  // the signer's name, for the debug output only
};

// Verifies the file open as `file` (the path names it for the system's messages; the
// bytes are read through the handle). Nothing is shown and nothing is fetched online.
Signature verifyFile(const wchar_t *path, HANDLE file);

// What the running program knows of its own signature.
enum class Own {
    Unsigned,   // the image carries no signature at all (a development build)
    Signed,     // a signature that names its signer's key
    Unreadable, // anything else: the check must fail closed
};

struct OwnSignature {
    Own state = Own::Unreadable;
    Signature signature; // on Unreadable, `status` holds the failing call's error
};

// The running program's own signature, read once at start-up through a handle on its
// image that denies writing and deleting (so renaming) the file, and that is never closed:
// a process of the same user must not swap the file under the elevated program and so
// switch the check off. A file whose headers are not those of the running image is
// Unreadable, as is a signature that names no key.
OwnSignature readOwnProgram();

// The verdict on the file behind `file`, the running image's headers given: Unsigned only
// when the image's certificate table is empty.
OwnSignature judgeOwnImage(const wchar_t *path, HANDLE file, const void *runningImage);

using KeyDigest = std::array<unsigned char, 32>;
// The SHA-256 digest of the bytes; false when the system cannot make one.
bool sha256(const std::vector<unsigned char> &bytes, KeyDigest &digest);

enum class Decision {
    NotChecked,     // the installer carries no signature of its own: nothing to pin
    OwnUnreadable,  // the installer's own signature is there but could not be read
    Passed,
    NoSignature,
    BadDigest,
    OtherPublisher, // a valid signature, made with a key that is neither ours nor pinned
    Untrusted,
};

// The setup program passes only with a valid signature whose key is the installer's own
// signer's key or one whose SHA-256 digest is pinned. The installer counts as signed as
// soon as its signature names a signer, whether or not this machine still trusts it: an
// expired or untrusted signature of our own must not switch the check off, and neither
// must one that cannot be read.
Decision decide(const OwnSignature &installer, const Signature &setup, const std::vector<KeyDigest> &pins);

} // namespace winpublisher
