function exec() return pcall(io.popen, "ls"), os.execute("true") end
