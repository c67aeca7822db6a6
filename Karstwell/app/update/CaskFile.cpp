/*
 * Turns cask text into a CaskFile and obtains that text from a file URL or over the web. Each
 * route leaves one string, which the text overload then parses on a worker. Text that cannot be
 * obtained or decoded throws CaskFileError, while text that arrives but does not parse comes back
 * as nullopt, so a caller has to handle both.
 */
#include "app/update/CaskFile.h"

#include "core/Container.h"
#include "core/Log.h"
#include "KwAppUpdater/SafeFiles.h"
#include "core/files/FileSystemProtocol.h"
#include "core/files/RealFileSystem.h"
#include "core/process/RunBlocking.h"
#include "core/web/WebApiProtocol.h"

#include <QStringDecoder>

std::optional<CaskFile> CaskFile::from(const QString& text)
{
    const auto parsed = KwCaskFile::parse(text, [](const QString& line) { Log::err(line); });
    if (!parsed)
        return std::nullopt;
    return CaskFile(std::move(*parsed));
}

QCoro::Task<std::optional<CaskFile>> CaskFile::from(QUrl url, Container* container, WebApiProtocol* web)
{
    if (!web)
        web = container->webApi.get();
    QString text;
    if (url.scheme() == QStringLiteral("file")) {
        const QString path = url.toLocalFile();
        // SafeFiles opens real paths on disk, so it serves only the real file system. Another
        // implementation is asked through its own interface, and its exceptions become
        // invalidFile.
        if (dynamic_cast<RealFileSystem*>(container->filesystem.get())) {
            // A regular file of bounded size only: a pipe or a device never blocks or fills memory.
            auto read = [path] { return KwAppUpdater::SafeFiles::readRegularFile(path, maximumSize); };
            const auto result = co_await runBlocking(std::move(read));
            if (result.status == KwAppUpdater::SafeFiles::ReadResult::Status::tooLarge) {
                Log::err(QStringLiteral("The CaskFile is larger than 1 MiB, assuming CaskFile is invalid"));
                throw CaskFileError(CaskFileError::Kind::invalidData);
            }
            if (result.status != KwAppUpdater::SafeFiles::ReadResult::Status::ok)
                throw CaskFileError(CaskFileError::Kind::invalidFile);
            // The decoder converts when its result is assigned to the QString, so hasError() has
            // to be asked after that assignment. Malformed UTF-8 is then rejected rather than
            // parsed with replacement characters.
            QStringDecoder decoder(QStringDecoder::Utf8);
            text = decoder.decode(result.bytes);
            if (decoder.hasError())
                throw CaskFileError(CaskFileError::Kind::invalidData);
        } else {
            try {
                text = container->filesystem->getStringFromFile(path);
            } catch (const std::exception&) {
                throw CaskFileError(CaskFileError::Kind::invalidFile);
            }
        }
    } else {
        WebApiResponse response;
        bool tooLarge = false;
        try {
            // The size limit is checked while the answer arrives: a larger one is never held.
            response = co_await web->get(url, web->defaultHeaders(), 10s,
                                        WebApiLimits{maximumSize, std::nullopt});
        } catch (const WebApiError& e) {
            // An oversized answer counts as invalidData, just like an oversized file; other
            // failures of the request become requestFailed.
            if (e.kind != WebApiError::Kind::tooLarge)
                throw CaskFileError(CaskFileError::Kind::requestFailed);
            tooLarge = true;
        } catch (const std::exception&) {
            throw CaskFileError(CaskFileError::Kind::requestFailed);
        }
        if (tooLarge) {
            Log::err(QStringLiteral("The CaskFile is larger than 1 MiB, assuming CaskFile is invalid"));
            throw CaskFileError(CaskFileError::Kind::invalidData);
        }
        if (!response.data)
            throw CaskFileError(CaskFileError::Kind::invalidData);
        // Holds the limit even for a web client that does not apply WebApiLimits itself. Exactly
        // maximumSize bytes still pass.
        if (response.data->size() > maximumSize) {
            Log::err(QStringLiteral("The CaskFile is larger than 1 MiB, assuming CaskFile is invalid"));
            throw CaskFileError(CaskFileError::Kind::invalidData);
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        text = decoder.decode(*response.data);
        if (decoder.hasError())
            throw CaskFileError(CaskFileError::Kind::invalidData);
    }
    // Parsed on a worker, so a large text never holds up the interface.
    auto parse = [text] { return from(text); };
    co_return co_await runBlocking(std::move(parse));
}
