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

// Whether the image's headers name a certificate table, i.e. the program was signed.
// Read from the headers the loader mapped: what runs, whatever the file at its path
// is or becomes.
bool imageIsSigned(const void *image);

using KeyDigest = std::array<unsigned char, 32>;
// The SHA-256 digest of the bytes; false when the system cannot make one.
bool sha256(const std::vector<unsigned char> &bytes, KeyDigest &digest);

enum class Decision {
    NotChecked,     // no keys were compiled in and the installer is unsigned: a development build
    NoKeys,         // the installer is signed, but its build trusts no key: fail closed
    Passed,
    NoSignature,
    BadDigest,
    OtherPublisher, // a valid signature, made with a key that is not pinned
    Untrusted,
};

// The setup program passes only with a valid signature whose key's SHA-256 digest is one
// of the pins compiled into the build (the signing certificate's own key among them, as
// scripts/windows-build adds it). Nothing the program reads at run time adds a key: a
// copy signed again by anyone else trusts exactly what the release trusted.
Decision decide(bool installerSigned, const Signature &setup, const std::vector<KeyDigest> &pins);

} // namespace winpublisher
