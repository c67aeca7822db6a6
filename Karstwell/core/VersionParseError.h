#pragma once

#include "core/KarstwellError.h"

// A text that holds no version number that can be read.
class VersionParseError : public KarstwellError
{
public:
    VersionParseError() : KarstwellError(QStringLiteral("No version number could be read.")) {}
    using KarstwellError::KarstwellError;
};
