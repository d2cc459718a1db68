#include "system/win32/winpublisher.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>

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

Signature verifyOwnProgram()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
    if (length == 0 || length >= path.size()) {
        // A signature that cannot be read is no signature to pin.
        Signature none;
        none.status = long(GetLastError());
        return none;
    }
    path.resize(length);
    return verifyFile(path.c_str(), nullptr);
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

Decision decide(const Signature &installer, const Signature &setup, const std::vector<KeyDigest> &pins)
{
    if (installer.publicKey.empty())
        return Decision::NotChecked;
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
    if (setup.publicKey == installer.publicKey)
        return Decision::Passed;
    KeyDigest digest;
    if (!pins.empty() && sha256(setup.publicKey, digest)
        && std::find(pins.begin(), pins.end(), digest) != pins.end())
        return Decision::Passed;
    return Decision::OtherPublisher;
}

} // namespace winpublisher
