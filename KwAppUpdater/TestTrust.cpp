/*
 * Adds certificates from a PEM file to the process-wide default TLS configuration.
 */
#include "KwAppUpdater/TestTrust.h"

#include <QSslCertificate>
#include <QSslConfiguration>

namespace KwAppUpdater {

bool trustCertificatesForTesting(const QString& pemPath)
{
    const auto certificates = QSslCertificate::fromPath(pemPath, QSsl::Pem);
    if (certificates.isEmpty())
        return false;
    // The default is copied, extended and set back, so its existing authorities stay.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

} // namespace KwAppUpdater
