// libpulse's client configuration, as far as it names a server.
#pragma once

// Whether the client.conf that libpulse reads (PULSE_CLIENTCONFIG, else ~/.pulse/client.conf or
// ~/.config/pulse/client.conf, else /etc/pulse/client.conf, with its client.conf.d and what they
// include) sets default-server, auto-connect-localhost or auto-connect-display. Generous: a line
// that libpulse might not reach counts too.
bool clientConfigNamesServer();
