# The program's executables and their hosts.
include(cmake/resources.cmake)
include(cmake/gtk_host.cmake)
