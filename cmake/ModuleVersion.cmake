# The module's version, written here once: the PEIM file's version section (its build number and its text)
# and the install's manifest take it from here.
set(CORVALE_VERSION 1.0)
set(CORVALE_BUILD_NUMBER 1)
