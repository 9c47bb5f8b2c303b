/*
 * Feeds parseManifest small manifests written out in the tests and checks what it returns or
 * throws. Well-formed ones are compared by three results: whether version 6 of the common controls
 * is a dependency, the execution level and the uiAccess flag. Malformed ones must raise a
 * std::runtime_error whose message mentions the manifest and the line at fault.
 */
#include "toolkit/Manifest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using toolkit::parseManifest;

// A manifest in no namespace whose one dependency is the assembly `name` at `version`.
std::string dependingOn(const std::string& name, const std::string& version) {
    return R"(<assembly><dependency><dependentAssembly>
              <assemblyIdentity name=")" + name + R"(" version=")" + version + R"("/>
            </dependentAssembly></dependency></assembly>)";
}

TEST(Manifest, ReadsTheDependencyInEveryNamespaceForm) {
    const struct Case {
        const char* name;
        std::string xml;
        bool commonControls6;
        const char* level;
        bool uiAccess;
    } cases[] = {
        {"prefixed namespaces",
         R"(<asmv1:assembly xmlns:asmv1="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
              <asmv1:dependency><asmv1:dependentAssembly>
                <asmv1:assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"/>
              </asmv1:dependentAssembly></asmv1:dependency>
              <asmv3:trustInfo xmlns:asmv3="urn:schemas-microsoft-com:asm.v3"><asmv3:security>
                <asmv3:requestedPrivileges>
                  <asmv3:requestedExecutionLevel level="requireAdministrator" uiAccess="TRUE"/>
                </asmv3:requestedPrivileges></asmv3:security></asmv3:trustInfo>
            </asmv1:assembly>)",
         true, "requireAdministrator", true},
        {"no namespaces at all", dependingOn("Microsoft.Windows.Common-Controls", "6.0.2600.0"), true, "", false},
        {"older controls", dependingOn("Microsoft.Windows.Common-Controls", "5.82.0.0"), false, "", false},
        {"the program's own identity is no dependency",
         R"(<assembly><assemblyIdentity name="Microsoft.Windows.Common-Controls" version="6.0.0.0"/></assembly>)",
         false, "", false},
        {"another dependency", dependingOn("Some.Other.Library", "6.0.0.0"), false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const toolkit::Manifest m = parseManifest(c.xml);
        EXPECT_EQ(m.commonControls6, c.commonControls6);
        EXPECT_EQ(m.executionLevel, c.level);
        EXPECT_EQ(m.uiAccess, c.uiAccess);
    }
}

TEST(Manifest, MalformedXmlThrowsNamingTheLine) {
    const struct Case {
        const char* name;
        const char* xml;
        const char* where;
    } cases[] = {
        {"empty", "", "line 1"},
        {"unclosed element", "<assembly>\n  <dependency>\n</assembly>", "line 3"},
        {"truncated", "<assembly>\n<dependency>", "line 2"},
        {"unquoted attribute", "<assembly>\n\n<x a=b/></assembly>", "line 3"},
        {"text after the root", "<assembly/>\n<assembly/>", "line 2"},
        {"wrong root", "<?xml version=\"1.0\"?>\n<html/>", "line 2"},
        {"uiAccess neither true nor false",
         "<assembly>\n<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"maybe\"/>\n</assembly>", "line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)parseManifest(c.xml);
            // Reached only if parsing returned normally. An exception not derived from
            // std::runtime_error passes the handler below and fails the test as well.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.where), std::string::npos) << what;
            EXPECT_NE(what.find("manifest"), std::string::npos) << what;
        }
    }
}

} // namespace
