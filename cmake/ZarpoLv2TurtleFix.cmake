# Run after the framework has written an LV2 bundle's description (cmake -DBUNDLE=<folder> -P):
# mends the few statements of the generated Turtle that the LV2 schemas reject, so the bundle
# passes lv2_validate. Running it twice changes nothing more.
#  - the plug-in also carries the doap:Project properties it is given (maintainer, release);
#  - parameters are not ports, so they carry no port properties;
#  - ui:noUserResize is a feature, not extension data, and opts:interface is extension data,
#    not a feature (the editor can be resized, so the first goes);
#  - the program number that the presets store is a declared property.

file (READ "${BUNDLE}/dsp.ttl" dsp)
string (REGEX REPLACE "\ta (lv2:[A-Za-z]*Plugin) ;" "\ta \\1 , doap:Project ;" dsp "${dsp}")
string (REPLACE "\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n" "" dsp "${dsp}")
file (WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

file (READ "${BUNDLE}/ui.ttl" ui)
string (REPLACE "\t\tui:noUserResize ,\n" "" ui "${ui}")
string (REPLACE "\tlv2:optionalFeature\n\t\tui:resize ,\n\t\topts:interface ,\n" "\tlv2:optionalFeature\n\t\tui:resize ,\n" ui "${ui}")
file (WRITE "${BUNDLE}/ui.ttl" "${ui}")

file (READ "${BUNDLE}/manifest.ttl" manifest)
string (REGEX MATCH "<([^>]*):Program>" program "${manifest}")
if (program AND NOT manifest MATCHES "rdfs:label \"Program\"")
    string (APPEND manifest "\n${program}\n\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
                            "\trdfs:label \"Program\" ;\n\trdfs:range xsd:int .\n")
    file (WRITE "${BUNDLE}/manifest.ttl" "${manifest}")
endif()
