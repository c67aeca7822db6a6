/*
 * Holds a plain pointer to its container without owning it.
 */
#pragma once

class Container;

class Preferences
{
public:
    explicit Preferences(Container* container) : container(container) {}
    Container* container;
};
