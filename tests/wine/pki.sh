#!/usr/bin/env bash
# A throwaway code-signing PKI, made with openssl for one test run or one demo and then
# thrown away. Nothing of it is ever trusted outside the wine prefix it is imported into.
#
#   pki.sh DIR
#
# makes, each as NAME.pem (certificate) and NAME.key (unencrypted private key):
#   root        the publisher's root; also root.der, as a root store takes it
#   publisher   leaf under root, for code signing: signs the installer and its setup program
#   second      another code-signing leaf under the same root
#   otherroot   a second root
#   lookalike   a code-signing leaf under otherroot with the publisher's exact subject
# and for each leaf NAME.pin: the SHA-256 of its SubjectPublicKeyInfo in hexadecimal, the
# form MINI_PUBLISHER_KEY_PINS takes.
set -euo pipefail
dir="${1:?usage: pki.sh DIR}"
mkdir -p "$dir"
cd "$dir"

publisher="/C=DE/O=Vantori/CN=Vantori"
days=2

root() {
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -subj "$2" -days "$days" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}

leaf() {
    local name="$1" subject="$2" issuer="$3"
    openssl req -new -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "$subject" 2>/dev/null
    openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -days "$days" \
        -set_serial "0x$(openssl rand -hex 8)" -out "$name.pem" -extfile <(printf '%s\n' \
            basicConstraints=critical,CA:FALSE keyUsage=critical,digitalSignature \
            extendedKeyUsage=codeSigning subjectKeyIdentifier=hash authorityKeyIdentifier=keyid) 2>/dev/null
    rm -f "$name.csr"
    openssl x509 -in "$name.pem" -pubkey -noout | openssl pkey -pubin -outform der | sha256sum | cut -d' ' -f1 \
        > "$name.pin"
}

root root "/CN=Vantori Test Root"
openssl x509 -in root.pem -outform der -out root.der
root otherroot "/CN=Other Test Root"
leaf publisher "$publisher" root
leaf second "/C=DE/O=Vantori/CN=Vantori Updates" root
leaf lookalike "$publisher" otherroot
