/*
 * A WebApiProtocol that keeps a non-owning pointer to its Container.
 */
#pragma once

#include "core/WebApiProtocol.h"

class Container;

class RealWebApi : public WebApiProtocol
{
public:
    explicit RealWebApi(Container* container) : container(container) {}
    Container* container;
};
