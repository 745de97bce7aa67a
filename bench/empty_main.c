/* The floor of start-up cost: a process that does nothing. */
int main(void)
{
    return 0;
}
