#include "app/update/CaskFile.h"

#include "core/Container.h"
#include "core/Log.h"
#include "core/files/FileSystemProtocol.h"
#include "core/web/WebApiProtocol.h"

#include <QStringDecoder>

std::optional<CaskFile> CaskFile::from(const QString& text)
{
    const auto parsed = KwCaskFile::parse(text, [](const QString& line) { Log::err(line); });
    if (!parsed)
        return std::nullopt;
    return CaskFile(std::move(*parsed));
}

QCoro::Task<std::optional<CaskFile>> CaskFile::from(QUrl url, Container* container)
{
    if (url.scheme() == QStringLiteral("file")) {
        QString text;
        try {
            text = container->filesystem->getStringFromFile(url.toLocalFile());
        } catch (const std::exception&) {
            throw CaskFileError(CaskFileError::Kind::invalidFile);
        }
        co_return from(text);
    }
    WebApiResponse response;
    try {
        response = co_await container->webApi->get(url, container->webApi->defaultHeaders(), 10.0);
    } catch (const std::exception&) {
        throw CaskFileError(CaskFileError::Kind::requestFailed);
    }
    if (!response.data)
        throw CaskFileError(CaskFileError::Kind::invalidData);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*response.data);
    if (decoder.hasError())
        throw CaskFileError(CaskFileError::Kind::invalidData);
    co_return from(text);
}
