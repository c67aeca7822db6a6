/*
 * Keeps one UpdateScheduling shared by the whole process: install() replaces it, and installed()
 * returns null before that.
 */
#include "app/UpdateScheduling.h"

namespace {
std::shared_ptr<UpdateScheduling>& slot()
{
    static std::shared_ptr<UpdateScheduling> instance;
    return instance;
}
} // namespace

void UpdateScheduling::install(std::shared_ptr<UpdateScheduling> scheduling)
{
    slot() = std::move(scheduling);
}

std::shared_ptr<UpdateScheduling> UpdateScheduling::installed()
{
    return slot();
}
