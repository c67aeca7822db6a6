/*
 * Decides whether machine work may skip the blocking pool; a null container or an absent part
 * counts as no, before any is asked.
 */
#include "core/process/RunBlocking.h"

#include "core/Container.h"
#include "core/files/FileSystemProtocol.h"
#include "core/process/CommandProtocol.h"
#include "core/process/ShellProtocol.h"

bool answersFromMemory(const Container* machine)
{
    return machine && machine->filesystem && machine->command && machine->shell &&
           machine->filesystem->answersFromMemory() && machine->command->answersFromMemory() &&
           machine->shell->answersFromMemory();
}
