/* A module without resources, for the icon loader's test of a missing icon. */
int tolvanyNoIcons;
