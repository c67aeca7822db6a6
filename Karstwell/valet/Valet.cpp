#include "valet/Valet.h"

#include "core/Container.h"
#include "core/FileSystemProtocol.h"
#include "core/Paths.h"

Valet::Valet(Container* c) : container(c) {}

bool Valet::installed()
{
    if (!m_installed) {
        auto fs = container->filesystem;
        m_installed = fs && container->paths && fs->fileExists(container->paths->binPath() + QStringLiteral("/valet")) &&
                      fs->anyExists(QStringLiteral("~/.config/valet"));
    }
    return *m_installed;
}
