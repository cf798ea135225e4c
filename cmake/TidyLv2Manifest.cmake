# Run after JUCE writes the LV2 bundle's dsp.ttl:
#   cmake -DTTL=<bundle>/dsp.ttl -P TidyLv2Manifest.cmake
#
# We publish no company website or e-mail, and JUCE then writes the
# maintainer's homepage and mailbox as empty IRIs ("<>"). An empty IRI
# resolves to the document itself, so hosts showed the manifest's own file
# path as the author's e-mail and homepage. The two empty statements go.
file (READ "${TTL}" text)
string (REGEX REPLACE "[\t ]*foaf:(homepage|mbox) <> ;\n" "" tidy "${text}")

if (NOT tidy STREQUAL text)
    file (WRITE "${TTL}" "${tidy}")
endif()
