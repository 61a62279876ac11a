"""Where the tested programs and plug-ins are, for the tests written in Python:
the list of paths CTest names in LUMETO_TESTED (as tests/common/TestedProducts.h
reads it for the C++ tests), one "name=path" per line."""

import os


class NotListed(Exception):
    """The list is not set, or has no such product: the test was not run through
    CTest, or the build registered no such product."""


def tested(name):
    listing = os.environ.get("LUMETO_TESTED")
    if not listing:
        raise NotListed("LUMETO_TESTED is not set: run the tests through CTest")
    with open(listing) as lines:
        for line in lines:
            key, _, value = line.rstrip("\n").partition("=")
            if key == name:
                return value
    raise NotListed("no %s in %s" % (name, listing))
