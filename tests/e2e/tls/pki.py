#!/usr/bin/python3
"""Makes the TLS tests' certificates into DIR, fresh for each run (no key is kept anywhere):

  ca.crt ca.key              a test authority
  server.crt server.key      EC leaf for localhost, 127.0.0.1, ::1, 10.77.0.1, signed by it
  chain.crt                  server.crt followed by ca.crt
  rsa.crt rsa.key            RSA leaf for the same names
  other.crt other.key        a second EC leaf ("renewed"), to replace server.* while serving
  expired.crt                server.key's leaf, expired yesterday
  soon.crt                   server.key's leaf, 10 days left
  encrypted.key              server.key under a pass phrase
  garbage.pem                text that is no PEM at all

usage: pki.py DIR
"""
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import NameOID

NAMES = [x509.DNSName("localhost"),
         x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
         x509.IPAddress(ipaddress.ip_address("::1")),
         x509.IPAddress(ipaddress.ip_address("10.77.0.1"))]


def name(common):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common)])


def write_key(path, key, password=None):
    encryption = (serialization.BestAvailableEncryption(password) if password
                  else serialization.NoEncryption())
    with open(path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.PKCS8, encryption))


def pem(cert):
    return cert.public_bytes(serialization.Encoding.PEM)


def leaf(common, key, ca_cert, ca_key, not_before, not_after):
    return (x509.CertificateBuilder()
            .subject_name(name(common))
            .issuer_name(ca_cert.subject)
            .public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(not_before)
            .not_valid_after(not_after)
            .add_extension(x509.SubjectAlternativeName(NAMES), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                           critical=False)
            .sign(ca_key, hashes.SHA256()))


def main():
    out = sys.argv[1]
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    day = datetime.timedelta(days=1)

    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_cert = (x509.CertificateBuilder()
               .subject_name(name("morva test authority"))
               .issuer_name(name("morva test authority"))
               .public_key(ca_key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(now - day)
               .not_valid_after(now + 30 * day)
               .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
               .add_extension(x509.KeyUsage(digital_signature=False, content_commitment=False,
                                            key_encipherment=False, data_encipherment=False,
                                            key_agreement=False, key_cert_sign=True,
                                            crl_sign=True, encipher_only=False,
                                            decipher_only=False), critical=True)
               .sign(ca_key, hashes.SHA256()))
    write_key(os.path.join(out, "ca.key"), ca_key)
    with open(os.path.join(out, "ca.crt"), "wb") as f:
        f.write(pem(ca_cert))

    server_key = ec.generate_private_key(ec.SECP256R1())
    write_key(os.path.join(out, "server.key"), server_key)
    write_key(os.path.join(out, "encrypted.key"), server_key, b"secret")
    server = leaf("morva test server", server_key, ca_cert, ca_key, now - day, now + 90 * day)
    with open(os.path.join(out, "server.crt"), "wb") as f:
        f.write(pem(server))
    with open(os.path.join(out, "chain.crt"), "wb") as f:
        f.write(pem(server) + pem(ca_cert))
    with open(os.path.join(out, "expired.crt"), "wb") as f:
        f.write(pem(leaf("morva expired", server_key, ca_cert, ca_key, now - 10 * day, now - day)))
    with open(os.path.join(out, "soon.crt"), "wb") as f:
        f.write(pem(leaf("morva soon", server_key, ca_cert, ca_key, now - day,
                         now + 10 * day + datetime.timedelta(hours=1))))

    rsa_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    write_key(os.path.join(out, "rsa.key"), rsa_key)
    with open(os.path.join(out, "rsa.crt"), "wb") as f:
        f.write(pem(leaf("morva test rsa", rsa_key, ca_cert, ca_key, now - day, now + 90 * day)))

    other_key = ec.generate_private_key(ec.SECP256R1())
    write_key(os.path.join(out, "other.key"), other_key)
    with open(os.path.join(out, "other.crt"), "wb") as f:
        f.write(pem(leaf("morva renewed", other_key, ca_cert, ca_key, now - day, now + 90 * day)))

    with open(os.path.join(out, "garbage.pem"), "w") as f:
        f.write("this is not a certificate\n")


if __name__ == "__main__":
    main()
