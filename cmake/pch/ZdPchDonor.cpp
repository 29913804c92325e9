// Gives each precompiled-header flavour a target to be built by.
