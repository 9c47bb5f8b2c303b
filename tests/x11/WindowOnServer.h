#pragma once

#include "XTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace x11test {

// A fixture's process with its window on a private server of its own (Xvfb, under openbox
// or with no manager): the server, the test's client, under a manager the watch of how the
// window was placed (finished once the window is there), the process and its window.
class WindowOnServer {
protected:
    // Ends what ran before, then starts a server (`screen`, `serverOptions`), lets
    // `prepareServer` set it up and starts `argv` on it with `env` and its DISPLAY; returns
    // once the process's window is there, a fatal failure if none came.
    void startOnServer(bool managed, const std::vector<std::string>& argv,
                       std::map<std::string, std::optional<std::string>> env, const std::string& screen,
                       const std::vector<std::string>& serverOptions,
                       const std::function<void(Display*)>& prepareServer = {}) {
        process_.reset();
        placement_.reset();
        client_.reset();
        server_.reset();
        server_ = std::make_unique<XServer>(managed, screen, serverOptions);
        client_ = std::make_unique<Client>(server_->display());
        if (prepareServer) prepareServer(client_->display());
        if (server_->managed()) placement_ = std::make_unique<PlacementWatch>(server_->display());
        env["DISPLAY"] = server_->display();
        process_ = std::make_unique<testsupport::Process>(argv, env);
        const auto found = client_->findWindow(process_->pid());
        ASSERT_TRUE(found) << "no window; stderr: " << process_->errors();
        window_ = *found;
        if (placement_) placement_->finish();
    }

    std::unique_ptr<XServer> server_;
    std::unique_ptr<Client> client_;
    std::unique_ptr<PlacementWatch> placement_;
    std::unique_ptr<testsupport::Process> process_;
    Window window_ = None;
};

} // namespace x11test
