#pragma once

#include <QString>

namespace KwAppUpdater {

// In a test run only (KARSTWELL_TEST_RUN set): trusts the certificates of the PEM file named by
// KW_TEST_CA_CERTIFICATES for every https connection of this process, so tests can serve
// releases from a local server with a certificate made at run time. Does nothing otherwise.
void trustTestCertificatesFromEnvironment();
// Trusts the PEM file's certificates in this process (tests only).
bool trustCertificatesForTesting(const QString& pemPath);

} // namespace KwAppUpdater
