/*
 * Implements CommandProtocol; the using declaration keeps the base's other execute overloads from
 * being hidden.
 */
#pragma once

#include "core/CommandProtocol.h"

class RealCommand : public CommandProtocol
{
public:
    using CommandProtocol::execute;
    QString execute(const QString& path, const QStringList& arguments, bool trimNewlines,
                    bool withStandardError) override;
};
