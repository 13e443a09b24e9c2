// The probes are never built: CMake's link line for them is what the link
// closure check reads.
int main()
{
    return 0;
}
