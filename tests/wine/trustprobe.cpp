// The publisher cases' helper under wine, on the installer's own Win32 code.
//
//   trustprobe.exe import-root <certificate.der>
//       adds the certificate to the machine's trusted root store
//   trustprobe.exe verify <path> [<opened>]
//       verifies the signature as the installer does, reading through a handle of <opened>
//       (of <path> when not given) while naming <path>; prints
//           verdict=<valid|no-signature|bad-digest|untrusted>
//           signer=<name>
//           key-sha256=<hex digest of the signer's SubjectPublicKeyInfo>

#include "system/win32/winfiles.h"
#include "system/win32/winpublisher.h"

#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Converts in two passes, the first only measuring. The size includes the terminator: "abc"
// measures 4, and the last resize brings the result back to 3 bytes. An empty text measures 1 and
// a failed conversion 0, and both return an empty string.
std::string utf8(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string result(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
    result.resize(size_t(size) - 1);
    return result;
}

// Reads the file in a single call into a buffer of the file's size. A short read counts as
// failure, so a true result means that content holds the whole file.
bool readWhole(const wchar_t *path, std::vector<BYTE> &content)
{
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    content.resize(GetFileSize(file, nullptr));
    DWORD read = 0;
    const bool ok = ReadFile(file, content.data(), DWORD(content.size()), &read, nullptr) && read == content.size();
    CloseHandle(file);
    return ok;
}

int importRoot(const wchar_t *path)
{
    std::vector<BYTE> certificate;
    if (!readWhole(path, certificate)) {
        std::printf("cannot read the certificate (error %lu)\n", GetLastError());
        return 1;
    }
    // This is the machine-wide store, not the current user's, so the process needs the right to
    // change it.
    const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) {
        std::printf("cannot open the machine's root store (error %lu)\n", GetLastError());
        return 1;
    }
    // The bytes go in as they were read, so the file must be DER and not PEM text. Replacing an
    // existing entry lets the same certificate be imported again without an error.
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, certificate.data(),
                                                        DWORD(certificate.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                        nullptr);
    // Taken before the store is closed, since closing it may change the last error.
    const DWORD error = GetLastError();
    CertCloseStore(store, 0);
    if (!added) {
        std::printf("the certificate was not added (error %lu)\n", error);
        return 1;
    }
    return 0;
}

// Gives the word printed after "verdict=". Untrusted leaves the switch for the last return, and so
// would a value not listed here, so an unknown verdict never reads as valid.
const char *verdictName(winpublisher::Verdict verdict)
{
    switch (verdict) {
    case winpublisher::Verdict::Valid:
        return "valid";
    case winpublisher::Verdict::NoSignature:
        return "no-signature";
    case winpublisher::Verdict::BadDigest:
        return "bad-digest";
    case winpublisher::Verdict::Untrusted:
        break;
    }
    return "untrusted";
}

// Keeps the name and the content apart: path is only passed on to verifyFile as the name, while
// the bytes come from the handle of opened. The exit code is 0 whatever the verdict, so a caller
// must read the printed lines; 1 means that the file could not be opened.
int verify(const wchar_t *path, const wchar_t *opened)
{
    const winfiles::Result file = winfiles::openRegularFile(opened, winfiles::Intent::Read);
    if (file.outcome != winfiles::Outcome::Usable) {
        std::printf("cannot open the file (error %lu)\n", file.error);
        return 1;
    }
    const winpublisher::Signature signature = winpublisher::verifyFile(path, file.handle);
    // The handle has to stay open until verifyFile has returned; the rest works on the returned
    // signature alone.
    CloseHandle(file.handle);
    std::printf("verdict=%s\nstatus=0x%08lx\nsigner=%s\n", verdictName(signature.verdict),
                static_cast<unsigned long>(signature.status), utf8(signature.signer).c_str());
    winpublisher::KeyDigest digest{};
    // Stays empty when there is no public key or hashing fails, and the key-sha256 line is then
    // still printed, with nothing after the equals sign.
    std::string hex;
    if (!signature.publicKey.empty() && winpublisher::sha256(signature.publicKey, digest)) {
        char pair[3];
        for (const unsigned char byte : digest) {
            // Two digits for each byte, padded with a zero: 10 gives "0a". Without the padding the
            // digest would lose digits and could not be compared.
            std::snprintf(pair, sizeof pair, "%02x", byte);
            hex += pair;
        }
    }
    std::printf("key-sha256=%s\n", hex.c_str());
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // The command is empty when no argument was given, so both comparisons fail and the usage is
    // printed with exit code 2.
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"import-root" && argc == 3)
        return importRoot(argv[2]);
    // With four arguments argv[3] is the file to open; with three argv[2] serves as both name and
    // file.
    if (command == L"verify" && (argc == 3 || argc == 4))
        return verify(argv[2], argv[argc == 4 ? 3 : 2]);
    std::printf("usage: trustprobe.exe import-root <certificate.der> | verify <path> [<opened>]\n");
    return 2;
}
