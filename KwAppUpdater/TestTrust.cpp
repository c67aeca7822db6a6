#include "KwAppUpdater/TestTrust.h"

#include <QSslCertificate>
#include <QSslConfiguration>

namespace KwAppUpdater {

bool trustCertificatesForTesting(const QString& pemPath)
{
    const auto certificates = QSslCertificate::fromPath(pemPath, QSsl::Pem);
    if (certificates.isEmpty())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

void trustTestCertificatesFromEnvironment()
{
    if (qEnvironmentVariableIsEmpty("KARSTWELL_TEST_RUN"))
        return;
    const QString path = qEnvironmentVariable("KW_TEST_CA_CERTIFICATES");
    if (!path.isEmpty())
        trustCertificatesForTesting(path);
}

} // namespace KwAppUpdater
