"""A Radicale authentication plugin that logs every request in as one user, with no password:
Radicale answers an anonymous request for the user's principal with 401, which stops Thunderbird's
CalDAV calendar, and the tests' server asks no one for credentials."""

from radicale import auth

USER = "me"


class Auth(auth.BaseAuth):
    def get_external_login(self, environ):
        return USER, ""

    def _login(self, login, password):
        # Radicale 3.2 and later call this from their own login().
        return USER

    if not hasattr(auth.BaseAuth, "_login"):  # Radicale 3.1 (Debian 12)
        def login(self, login, password):
            return USER
