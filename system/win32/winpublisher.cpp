#include "system/win32/winpublisher.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cstring>

namespace winpublisher {

namespace {

Verdict verdictOf(LONG status)
{
    switch (status) {
    case ERROR_SUCCESS:
        return Verdict::Valid;
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
        return Verdict::NoSignature;
    case TRUST_E_BAD_DIGEST:
        return Verdict::BadDigest;
    default:
        return Verdict::Untrusted;
    }
}

// The key as the certificate holds it, encoded again as DER: the bytes a key pin is
// the SHA-256 digest of.
std::vector<unsigned char> publicKeyOf(PCCERT_CONTEXT certificate)
{
    CERT_PUBLIC_KEY_INFO *info = &certificate->pCertInfo->SubjectPublicKeyInfo;
    DWORD size = 0;
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, info, 0, nullptr, nullptr, &size))
        return {};
    std::vector<unsigned char> encoded(size);
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, info, 0, nullptr, encoded.data(), &size))
        return {};
    encoded.resize(size);
    return encoded;
}

std::wstring nameOf(PCCERT_CONTEXT certificate)
{
    const DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (length <= 1)
        return {};
    std::wstring name(length, L'\0');
    CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, &name[0], length);
    name.resize(length - 1);
    return name;
}

} // namespace

Signature verifyFile(const wchar_t *path, HANDLE file)
{
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = path;
    fileInfo.hFile = file;

    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // No revocation check and nothing fetched: the machine may well be offline while it
    // installs, and a check that needs the network would refuse every start then.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE: there is no user to ask.
    const HWND noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
    Signature signature;
    signature.status = WinVerifyTrust(noWindow, &action, &data);
    signature.verdict = verdictOf(signature.status);

    // The signer's own certificate, first of its chain; also after a refusal, for its name.
    CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR *signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT *leaf = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (leaf && leaf->pCert) {
        signature.publicKey = publicKeyOf(leaf->pCert);
        signature.signer = nameOf(leaf->pCert);
    }

    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(noWindow, &action, &data);
    return signature;
}

namespace {

// The fields of the PE headers that tell one image from another. The mapped copy is
// compared field by field, not byte by byte: the loader may rewrite the image base.
struct ImageIdentity {
    WORD machine = 0;
    WORD sections = 0;
    DWORD timeStamp = 0;
    DWORD entryPoint = 0;
    DWORD imageSize = 0;
    DWORD checkSum = 0;
    IMAGE_DATA_DIRECTORY certificates = {};

    bool operator==(const ImageIdentity &other) const
    {
        return machine == other.machine && sections == other.sections && timeStamp == other.timeStamp
            && entryPoint == other.entryPoint && imageSize == other.imageSize && checkSum == other.checkSum
            && certificates.VirtualAddress == other.certificates.VirtualAddress
            && certificates.Size == other.certificates.Size;
    }
};

// Reads the identity from headers of `size` bytes; false when they are not a 64-bit image's.
bool identityOf(const unsigned char *headers, size_t size, ImageIdentity &identity)
{
    IMAGE_DOS_HEADER dos;
    if (size < sizeof dos)
        return false;
    std::memcpy(&dos, headers, sizeof dos);
    IMAGE_NT_HEADERS64 nt;
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 || size_t(dos.e_lfanew) > size - sizeof nt)
        return false;
    std::memcpy(&nt, headers + dos.e_lfanew, sizeof nt);
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC
        || nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_SECURITY)
        return false;
    identity.machine = nt.FileHeader.Machine;
    identity.sections = nt.FileHeader.NumberOfSections;
    identity.timeStamp = nt.FileHeader.TimeDateStamp;
    identity.entryPoint = nt.OptionalHeader.AddressOfEntryPoint;
    identity.imageSize = nt.OptionalHeader.SizeOfImage;
    identity.checkSum = nt.OptionalHeader.CheckSum;
    identity.certificates = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    return true;
}

constexpr size_t headerBytes = 4096;

OwnSignature unreadable(DWORD error)
{
    OwnSignature own;
    own.signature.status = long(error);
    return own;
}

} // namespace

OwnSignature judgeOwnImage(const wchar_t *path, HANDLE file, const void *runningImage)
{
    unsigned char headers[headerBytes];
    DWORD read = 0;
    OVERLAPPED start = {};
    if (!ReadFile(file, headers, DWORD(sizeof headers), &read, &start))
        return unreadable(GetLastError());
    ImageIdentity onDisk;
    ImageIdentity running;
    if (!identityOf(headers, read, onDisk)
        || !identityOf(static_cast<const unsigned char *>(runningImage), headerBytes, running) || !(onDisk == running))
        return unreadable(ERROR_FILE_INVALID);
    OwnSignature own;
    if (onDisk.certificates.VirtualAddress == 0 && onDisk.certificates.Size == 0) {
        own.state = Own::Unsigned;
        return own;
    }
    own.signature = verifyFile(path, file);
    if (!own.signature.publicKey.empty())
        own.state = Own::Signed;
    return own;
}

OwnSignature readOwnProgram()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
    if (length == 0 || length >= path.size())
        return unreadable(GetLastError());
    path.resize(length);
    // No FILE_SHARE_WRITE and no FILE_SHARE_DELETE: while this handle lives, nobody can
    // change, delete or rename the file. It is deliberately never closed.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return unreadable(GetLastError());
    return judgeOwnImage(path.c_str(), file, GetModuleHandleW(nullptr));
}

bool sha256(const std::vector<unsigned char> &bytes, KeyDigest &digest)
{
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return false;
    HCRYPTHASH hash = 0;
    DWORD length = DWORD(digest.size());
    const bool made = CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)
        && CryptHashData(hash, bytes.data(), DWORD(bytes.size()), 0)
        && CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &length, 0) && length == digest.size();
    if (hash)
        CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return made;
}

Decision decide(const OwnSignature &installer, const Signature &setup, const std::vector<KeyDigest> &pins)
{
    switch (installer.state) {
    case Own::Unsigned:
        return Decision::NotChecked;
    case Own::Unreadable:
        return Decision::OwnUnreadable;
    case Own::Signed:
        if (installer.signature.publicKey.empty())
            return Decision::OwnUnreadable;
        break;
    }
    switch (setup.verdict) {
    case Verdict::NoSignature:
        return Decision::NoSignature;
    case Verdict::BadDigest:
        return Decision::BadDigest;
    case Verdict::Untrusted:
        return Decision::Untrusted;
    case Verdict::Valid:
        break;
    }
    if (setup.publicKey.empty())
        return Decision::Untrusted;
    if (setup.publicKey == installer.signature.publicKey)
        return Decision::Passed;
    KeyDigest digest;
    if (!pins.empty() && sha256(setup.publicKey, digest)
        && std::find(pins.begin(), pins.end(), digest) != pins.end())
        return Decision::Passed;
    return Decision::OtherPublisher;
}

} // namespace winpublisher
