/*
 * Decides whether a setup program comes from a publisher whose key is pinned. The system verifies
 * the file's signature, the signer's public key is taken from that verification's state, and its
 * digest is looked up among the pins. Whether the installer itself is signed matters only when
 * there are no pins.
 */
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
    // A status not named above is a refusal, so an unfamiliar code cannot pass as Valid.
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
    // Without a buffer the call only reports the size needed. An empty result on failure later
    // makes `decide` answer Untrusted.
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, info, 0, nullptr, nullptr, &size))
        return {};
    std::vector<unsigned char> encoded(size);
    if (!CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, info, 0, nullptr, encoded.data(), &size))
        return {};
    // The first size may be larger than what was written; surplus bytes would change the digest.
    encoded.resize(size);
    return encoded;
}

std::wstring nameOf(PCCERT_CONTEXT certificate)
{
    const DWORD length = CertGetNameStringW(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    // The length counts the closing zero: 1 means no name, and a name of four characters gives 5,
    // cut back to 4 below.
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
    // Makes the system keep its findings in hWVTStateData, where the certificate is read from.
    // They have to be released by the closing call below.
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE: there is no user to ask.
    const HWND noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
    Signature signature;
    signature.status = WinVerifyTrust(noWindow, &action, &data);
    signature.verdict = verdictOf(signature.status);

    // The signer's own certificate, first of its chain; also after a refusal, for its name.
    CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    // The file's first signer; FALSE says that no countersigner, such as a time stamp's, is
    // wanted.
    CRYPT_PROVIDER_SGNR *signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT *leaf = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (leaf && leaf->pCert) {
        signature.publicKey = publicKeyOf(leaf->pCert);
        signature.signer = nameOf(leaf->pCert);
    }

    // Runs after a refusal too. It frees the state, and the certificate with it, so the key and
    // name have to be copied before this; the verdict is already stored.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(noWindow, &action, &data);
    return signature;
}

bool imageIsSigned(const void *image)
{
    // `image` has to be the start of a module mapped by the loader: its size is not known here,
    // and the offset in e_lfanew is followed from there.
    const auto *headers = static_cast<const unsigned char *>(image);
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, headers, sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0)
        return false;
    IMAGE_NT_HEADERS64 nt;
    std::memcpy(&nt, headers + dos.e_lfanew, sizeof nt);
    // The certificate table is directory entry 4, so the header must list at least five. A 32-bit
    // image has another header layout and gives false.
    if (nt.Signature != IMAGE_NT_SIGNATURE || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC
        || nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_SECURITY)
        return false;
    // Unlike other directories this one holds a file offset, and the loader does not map the
    // table, so only its presence is tested.
    const IMAGE_DATA_DIRECTORY certificates = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    return certificates.VirtualAddress != 0 || certificates.Size != 0;
}

bool sha256(const std::vector<unsigned char> &bytes, KeyDigest &digest)
{
    HCRYPTPROV provider = 0;
    // CRYPT_VERIFYCONTEXT needs no stored key container, which hashing has no use for;
    // PROV_RSA_AES is the provider type that offers SHA-256.
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return false;
    HCRYPTHASH hash = 0;
    DWORD length = DWORD(digest.size());
    // The chain stops at the first failing call, and a hash that was never created stays 0 and is
    // not destroyed. The length test makes sure all 32 bytes were written.
    const bool made = CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)
        && CryptHashData(hash, bytes.data(), DWORD(bytes.size()), 0)
        && CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &length, 0) && length == digest.size();
    if (hash)
        CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return made;
}

Decision decide(bool installerSigned, const Signature &setup, const std::vector<KeyDigest> &pins)
{
    // Without pins there is nothing to compare with, so the setup program's signature is not
    // considered at all.
    if (pins.empty())
        return installerSigned ? Decision::NoKeys : Decision::NotChecked;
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
    KeyDigest digest;
    // A valid signature whose key could not be read or hashed is refused; `digest` has no defined
    // content unless sha256 returned true.
    if (setup.publicKey.empty() || !sha256(setup.publicKey, digest))
        return Decision::Untrusted;
    return std::find(pins.begin(), pins.end(), digest) != pins.end() ? Decision::Passed : Decision::OtherPublisher;
}

} // namespace winpublisher
