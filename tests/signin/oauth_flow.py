"""The browser's and the host's side of an OAuth 2.0 sign-in against the
test issuer, with python's urllib.

  authorize URL                       follows the redirects; prints the final
                                      status, then the body
  token PORT CODE VERIFIER REDIRECT   exchanges the code at the token
                                      endpoint; prints the status, then the body
"""
import sys
import urllib.error
import urllib.parse
import urllib.request


def show(status, body):
    print(status)
    print(body.decode("utf-8"))


def fetch(request):
    try:
        with urllib.request.urlopen(request, timeout=60) as answer:
            show(answer.status, answer.read())
    except urllib.error.HTTPError as failed:
        show(failed.code, failed.read())


mode = sys.argv[1]
if mode == "authorize":
    fetch(sys.argv[2])
elif mode == "token":
    port, code, verifier, redirect = sys.argv[2:6]
    form = urllib.parse.urlencode({"grant_type": "authorization_code", "client_id": "qp-client", "code": code,
                                   "redirect_uri": redirect, "code_verifier": verifier}).encode()
    fetch(urllib.request.Request("http://127.0.0.1:%s/token" % port, data=form))
