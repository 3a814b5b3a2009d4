#pragma once
// A host name whose lookup fails without asking any name server, so that no
// test traffic leaves the machine: the C library's resolver reads the aliases
// file named by HOSTALIASES for a name without dots, and the alias given there
// has an empty label, which it refuses before building a query.

// Points HOSTALIASES at such a file (unresolvable_host_aliases, beside this
// one) and returns the name.
const char* unresolvableHostName();
