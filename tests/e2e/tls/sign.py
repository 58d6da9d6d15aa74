#!/usr/bin/python3
"""Signs a server certificate with a given authority, for the -tls-auto tests:

  sign.py CA_CRT CA_KEY OUT DAYS [NAME ...]

The leaf keeps the public key of the certificate already in OUT (a new key where there is
none), with the names given (DNS names or IP addresses) or else OUT's own names. Valid from
an hour ago for DAYS days.
"""
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID


def general_name(text):
    try:
        return x509.IPAddress(ipaddress.ip_address(text))
    except ValueError:
        return x509.DNSName(text)


def main():
    ca_crt, ca_key, out, days = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    names = sys.argv[5:]
    with open(ca_crt, "rb") as f:
        authority = x509.load_pem_x509_certificate(f.read())
    with open(ca_key, "rb") as f:
        authority_key = serialization.load_pem_private_key(f.read(), None)
    current = None
    if os.path.exists(out):
        with open(out, "rb") as f:
            current = x509.load_pem_x509_certificate(f.read())
    public_key = (current.public_key() if current
                  else ec.generate_private_key(ec.SECP256R1()).public_key())
    if names:
        alternatives = x509.SubjectAlternativeName([general_name(n) for n in names])
    else:
        alternatives = current.extensions.get_extension_for_class(
            x509.SubjectAlternativeName).value
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    leaf = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "signed by test")]))
            .issuer_name(authority.subject)
            .public_key(public_key)
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(hours=1))
            .not_valid_after(now + datetime.timedelta(days=days))
            .add_extension(alternatives, critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(authority_key, hashes.SHA256()))
    with open(out, "wb") as f:
        f.write(leaf.public_bytes(serialization.Encoding.PEM))


if __name__ == "__main__":
    main()
