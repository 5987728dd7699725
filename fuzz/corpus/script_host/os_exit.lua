function exec() os.exit(1) end
