"""Verifies an RS256 JSON Web Token with python's cryptography package.
Arguments: public key PEM file, token. Exit 0 verified, 1 not, 2 when the
package is missing."""
import base64
import sys

try:
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import padding
except ImportError:
    sys.exit(2)


def unb64(part):
    return base64.urlsafe_b64decode(part + "=" * (-len(part) % 4))


key = serialization.load_pem_public_key(open(sys.argv[1], "rb").read())
head, payload, signature = sys.argv[2].split(".")
try:
    key.verify(unb64(signature), (head + "." + payload).encode(), padding.PKCS1v15(),
               hashes.SHA256())
except Exception:
    sys.exit(1)
sys.exit(0)
