<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>MainWindowLayout</name>
    <message>
        <source>Pages</source>
        <translation>Páginas</translation>
    </message>
    <message>
        <source>Serial port</source>
        <translation>Porta serial</translation>
    </message>
    <message>
        <source>Board address</source>
        <translation>Endereço da placa</translation>
    </message>
    <message>
        <source>Opens or closes the serial port</source>
        <translation>Abre ou fecha a porta serial</translation>
    </message>
    <message>
        <source>Connects to the board over the network, or disconnects</source>
        <translation>Conecta à placa pela rede, ou desconecta</translation>
    </message>
    <message>
        <source>Asks the board for the versions in its two banks</source>
        <translation>Pergunta à placa as versões dos seus dois bancos</translation>
    </message>
    <message>
        <source>Update bank 1</source>
        <translation>Atualizar banco 1</translation>
    </message>
    <message>
        <source>Erases bank 1 and writes the new firmware into it</source>
        <translation>Apaga o banco 1 e grava nele o novo firmware</translation>
    </message>
    <message>
        <source>Update bank 2</source>
        <translation>Atualizar banco 2</translation>
    </message>
    <message>
        <source>Erases bank 2 and writes the new firmware into it</source>
        <translation>Apaga o banco 2 e grava nele o novo firmware</translation>
    </message>
    <message>
        <source>Progress of the write</source>
        <translation>Progresso da gravação</translation>
    </message>
    <message>
        <source>How the last operation ended and what to do next</source>
        <translation>Como terminou a última operação e o que fazer</translation>
    </message>
    <message>
        <source>What the updater is doing</source>
        <translation>O que o atualizador está fazendo</translation>
    </message>
</context>
<context>
    <name>BoardAddress</name>
    <message>
        <source>&apos;%1&apos; is not a valid IPv4 address: it needs four numbers from 0 to 255 separated by dots</source>
        <translation>&apos;%1&apos; não é um endereço IPv4 válido: são quatro números de 0 a 255 separados por pontos</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid IPv4 address: %2 is greater than 255</source>
        <translation>&apos;%1&apos; não é um endereço IPv4 válido: %2 é maior que 255</translation>
    </message>
    <message>
        <source>0.0.0.0 is not the address of a board</source>
        <translation>0.0.0.0 não é o endereço de uma placa</translation>
    </message>
    <message>
        <source>255.255.255.255 is the broadcast address, not the address of a board</source>
        <translation>255.255.255.255 é o endereço de broadcast, não o de uma placa</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid host name: %2</source>
        <translation>&apos;%1&apos; não é um nome de host válido: %2</translation>
    </message>
    <message>
        <source>it is longer than 253 characters</source>
        <translation>tem mais de 253 caracteres</translation>
    </message>
    <message>
        <source>it has an empty part between dots</source>
        <translation>tem uma parte vazia entre pontos</translation>
    </message>
    <message>
        <source>a part between dots is longer than 63 characters</source>
        <translation>uma parte entre pontos tem mais de 63 caracteres</translation>
    </message>
    <message>
        <source>it has a character that is not allowed (only letters A-Z, digits, &apos;-&apos; and &apos;.&apos;)</source>
        <translation>tem um caractere não permitido (só letras A-Z, dígitos, &apos;-&apos; e &apos;.&apos;)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not allowed (only letters A-Z, digits, &apos;-&apos; and &apos;.&apos;)</source>
        <translation>&apos;%1&apos; não é permitido (só letras A-Z, dígitos, &apos;-&apos; e &apos;.&apos;)</translation>
    </message>
    <message>
        <source>a part cannot begin or end with &apos;-&apos;</source>
        <translation>uma parte não pode começar nem terminar com &apos;-&apos;</translation>
    </message>
    <message>
        <source>The address is empty</source>
        <translation>O endereço está vazio</translation>
    </message>
    <message>
        <source>&apos;%1&apos; has more than one &apos;:&apos; (write host:port; IPv6 addresses are not supported)</source>
        <translation>&apos;%1&apos; tem mais de um &apos;:&apos; (escreva host:porta; endereços IPv6 não são aceitos)</translation>
    </message>
    <message>
        <source>The port is missing after &apos;:&apos;</source>
        <translation>Falta a porta depois de &apos;:&apos;</translation>
    </message>
    <message>
        <source>The port &apos;%1&apos; is not a number</source>
        <translation>A porta &apos;%1&apos; não é um número</translation>
    </message>
    <message>
        <source>The port must be from 1 to 65535, not %1</source>
        <translation>A porta deve ser de 1 a 65535, não %1</translation>
    </message>
    <message>
        <source>The host is missing before &apos;:&apos;</source>
        <translation>Falta o host antes de &apos;:&apos;</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is a web address: type the board&apos;s address alone, such as %2</source>
        <translation>&apos;%1&apos; é um endereço da web: digite só o endereço da placa, como %2</translation>
    </message>
</context>
<context>
    <name>CommandLineText</name>
    <message>
        <source>Writes the firmware this program carries, or a checked Intel HEX file, into
a bank of a KTR06 board over a serial port or the network, with the same
protocol, limits and verdicts as the updater&apos;s window.

Commands:
  probe   print the firmware versions of both banks
  write   erase the bank given with --bank and write the firmware into it;
          asks first unless --yes is given, and refuses without a terminal
  ports   list the serial ports present</source>
        <translation>Grava o firmware que este programa traz, ou um arquivo Intel HEX verificado,
em um banco de uma placa KTR06 pela porta serial ou pela rede, com o mesmo
protocolo, limites e veredictos da janela do atualizador.

Comandos:
  probe   mostra as versões de firmware dos dois bancos
  write   apaga o banco dado com --bank e grava o firmware nele;
          pergunta antes, a menos que --yes seja dado, e recusa sem terminal
  ports   lista as portas seriais presentes</translation>
    </message>
    <message>
        <source>Exit codes:</source>
        <translation>Códigos de saída:</translation>
    </message>
    <message>
        <source>Examples:</source>
        <translation>Exemplos:</translation>
    </message>
    <message>
        <source>Show this help and exit.</source>
        <translation>Mostra esta ajuda e termina.</translation>
    </message>
    <message>
        <source>Show the updater&apos;s and the carried firmware&apos;s versions.</source>
        <translation>Mostra as versões do atualizador e do firmware que ele traz.</translation>
    </message>
    <message>
        <source>Also show the session log&apos;s lines on standard error.</source>
        <translation>Mostra também as linhas do registro da sessão na saída de erro.</translation>
    </message>
    <message>
        <source>Show the verdict only (and what probe and ports are asked for) on the terminal.</source>
        <translation>Mostra no terminal só o veredicto (e o que probe e ports pedem).</translation>
    </message>
    <message>
        <source>The board on serial port &lt;device&gt; (%1).</source>
        <translation>A placa na porta serial &lt;dispositivo&gt; (%1).</translation>
    </message>
    <message>
        <source>The board at network &lt;address&gt;, optionally with &quot;:port&quot; (the board listens on 1771).</source>
        <translation>A placa no endereço de rede &lt;host&gt;, opcionalmente com &quot;:porta&quot; (a placa escuta na 1771).</translation>
    </message>
    <message>
        <source>The board&apos;s TCP port, when not 1771.</source>
        <translation>A porta TCP da placa, quando não for 1771.</translation>
    </message>
    <message>
        <source>The bank to write: 1 or 2.</source>
        <translation>O banco a gravar: 1 ou 2.</translation>
    </message>
    <message>
        <source>Erase and write without asking.</source>
        <translation>Apaga e grava sem perguntar.</translation>
    </message>
    <message>
        <source>Write this Intel HEX &lt;file&gt; instead of the carried image.</source>
        <translation>Grava este &lt;arquivo&gt; Intel HEX em vez da imagem que o programa traz.</translation>
    </message>
    <message>
        <source>Report every event as one JSON object a line on standard output.</source>
        <translation>Informa cada evento como um objeto JSON por linha na saída padrão.</translation>
    </message>
    <message>
        <source>Append a timestamped session log to &lt;file&gt;.</source>
        <translation>Acrescenta um registro da sessão, com data e hora, a &lt;arquivo&gt;.</translation>
    </message>
    <message>
        <source>write: probe first, and write nothing when the bank already reports the image&apos;s version.</source>
        <translation>write: consulta antes e não grava nada quando o banco já informa a versão da imagem.</translation>
    </message>
    <message>
        <source>write: probe again after a complete write; the bank must report the image&apos;s version.</source>
        <translation>write: consulta de novo depois de uma gravação completa; o banco deve informar a versão da imagem.</translation>
    </message>
    <message>
        <source>The version the --image file&apos;s firmware reports once written, as &lt;X.Y&gt;; needed by --skip-current and --verify with --image.</source>
        <translation>A versão que o firmware do arquivo --image informa depois de gravado, como &lt;X.Y&gt;; necessária para --skip-current e --verify com --image.</translation>
    </message>
    <message>
        <source>probe, write or ports.</source>
        <translation>probe, write ou ports.</translation>
    </message>
    <message>
        <source>no command given: probe, write or ports</source>
        <translation>nenhum comando dado: probe, write ou ports</translation>
    </message>
    <message>
        <source>one command at a time; &apos;%1&apos; is one too many</source>
        <translation>um comando por vez; &apos;%1&apos; está sobrando</translation>
    </message>
    <message>
        <source>unknown command &apos;%1&apos;: probe, write or ports</source>
        <translation>comando desconhecido &apos;%1&apos;: probe, write ou ports</translation>
    </message>
    <message>
        <source>--%1 is given more than once</source>
        <translation>--%1 foi dado mais de uma vez</translation>
    </message>
    <message>
        <source>--verbose and --quiet contradict each other</source>
        <translation>--verbose e --quiet se contradizem</translation>
    </message>
    <message>
        <source>ports takes no --port or --host</source>
        <translation>ports não aceita --port nem --host</translation>
    </message>
    <message>
        <source>give --port or --host, not both</source>
        <translation>dê --port ou --host, não os dois</translation>
    </message>
    <message>
        <source>give the board&apos;s --port DEVICE or --host ADDRESS</source>
        <translation>dê a --port DISPOSITIVO ou o --host ENDEREÇO da placa</translation>
    </message>
    <message>
        <source>--tcp-port goes with --host</source>
        <translation>--tcp-port vai com --host</translation>
    </message>
    <message>
        <source>--port needs a device</source>
        <translation>--port precisa de um dispositivo</translation>
    </message>
    <message>
        <source>--host %1: %2</source>
        <translation>--host %1: %2</translation>
    </message>
    <message>
        <source>give the TCP port in --host or in --tcp-port, not both</source>
        <translation>dê a porta TCP em --host ou em --tcp-port, não nos dois</translation>
    </message>
    <message>
        <source>--tcp-port takes a number from 1 to 65535</source>
        <translation>--tcp-port aceita um número de 1 a 65535</translation>
    </message>
    <message>
        <source>--connect-timeout goes with --host</source>
        <translation>--connect-timeout vai com --host</translation>
    </message>
    <message>
        <source>--connect-timeout takes a number of seconds from 1 to %1</source>
        <translation>--connect-timeout aceita um número de segundos de 1 a %1</translation>
    </message>
    <message>
        <source>write needs --bank 1 or --bank 2</source>
        <translation>write precisa de --bank 1 ou --bank 2</translation>
    </message>
    <message>
        <source>--bank takes 1 or 2, not &apos;%1&apos;</source>
        <translation>--bank aceita 1 ou 2, não &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--image needs a file</source>
        <translation>--image precisa de um arquivo</translation>
    </message>
    <message>
        <source>--image-version goes with --image (the carried firmware&apos;s version is known)</source>
        <translation>--image-version vai com --image (a versão do firmware que o programa traz é conhecida)</translation>
    </message>
    <message>
        <source>--image-version takes a version as the board reports it, such as 5.7, not &apos;%1&apos;</source>
        <translation>--image-version aceita uma versão como a placa a informa, como 5.7, não &apos;%1&apos;</translation>
    </message>
    <message>
        <source>%1 with --image needs --image-version: the file does not say which version it holds</source>
        <translation>%1 com --image precisa de --image-version: o arquivo não diz qual versão contém</translation>
    </message>
    <message>
        <source>--bank goes with write</source>
        <translation>--bank vai com write</translation>
    </message>
    <message>
        <source>--image goes with write</source>
        <translation>--image vai com write</translation>
    </message>
    <message>
        <source>--%1 goes with write</source>
        <translation>--%1 vai com write</translation>
    </message>
    <message>
        <source>--log needs a file</source>
        <translation>--log precisa de um arquivo</translation>
    </message>
    <message>
        <source>Usage</source>
        <translation>Uso</translation>
    </message>
    <message>
        <source>OPTIONS</source>
        <translation>OPÇÕES</translation>
    </message>
    <message>
        <source>Commands</source>
        <translation>Comandos</translation>
    </message>
    <message>
        <source>REQUIRED</source>
        <translation>OBRIGATÓRIO</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Opções</translation>
    </message>
    <message>
        <source>Give a network connection &lt;seconds&gt; to open (1 to 600; %1, as the window, unless given).</source>
        <translation>Dá &lt;segundos&gt; para a conexão de rede abrir (1 a 600; %1, como a janela, se não for dado).</translation>
    </message>
    <message>
        <source>the arguments cannot be read as given</source>
        <translation>os argumentos não podem ser lidos como foram dados</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>opção desconhecida &apos;%1&apos;</translation>
    </message>
    <message>
        <source>command</source>
        <translation>comando</translation>
    </message>
    <message>
        <source>&lt;device&gt;</source>
        <translation>&lt;dispositivo&gt;</translation>
    </message>
    <message>
        <source>&lt;address&gt;</source>
        <translation>&lt;host&gt;</translation>
    </message>
    <message>
        <source>&lt;number&gt;</source>
        <translation>&lt;porta&gt;</translation>
    </message>
    <message>
        <source>&lt;bank&gt;</source>
        <translation>&lt;banco&gt;</translation>
    </message>
    <message>
        <source>&lt;file&gt;</source>
        <translation>&lt;arquivo&gt;</translation>
    </message>
    <message>
        <source>&lt;seconds&gt;</source>
        <translation>&lt;segundos&gt;</translation>
    </message>
</context>
<context>
    <name>ConsoleReport</name>
    <message>
        <source>bank 1: firmware %1</source>
        <translation>banco 1: firmware %1</translation>
    </message>
    <message>
        <source>bank 2: firmware %1</source>
        <translation>banco 2: firmware %1</translation>
    </message>
    <message>
        <source>board on %1: %2, %3</source>
        <translation>placa em %1: %2, %3</translation>
    </message>
    <message>
        <source>after the write: bank 1: firmware %1, bank 2: firmware %2</source>
        <translation>depois da gravação: banco 1: firmware %1, banco 2: firmware %2</translation>
    </message>
    <message>
        <source>erasing bank %1 ...</source>
        <translation>apagando o banco %1 ...</translation>
    </message>
    <message>
        <source>bank %1 erased; writing</source>
        <translation>banco %1 apagado; gravando</translation>
    </message>
    <message>
        <source>link error: %1</source>
        <translation>erro na conexão: %1</translation>
    </message>
    <message>
        <source>hint: %1</source>
        <translation>dica: %1</translation>
    </message>
</context>
<context>
    <name>EndingWords</name>
    <message>
        <source>The board&apos;s loader is too old for this updater</source>
        <translation>O carregador da placa é antigo demais para este atualizador</translation>
    </message>
    <message>
        <source>The link failed during the probe: %1</source>
        <translation>A ligação falhou durante a consulta: %1</translation>
    </message>
    <message>
        <source>%1 erased</source>
        <translation>%1 apagado</translation>
    </message>
    <message>
        <source>No answer to the erase of %1</source>
        <translation>Sem resposta ao apagar %1</translation>
    </message>
    <message>
        <source>The link failed during the erase of %1: %2</source>
        <translation>A ligação falhou ao apagar %1: %2</translation>
    </message>
    <message>
        <source>The erase of %1 was stopped</source>
        <translation>O apagamento de %1 foi interrompido</translation>
    </message>
    <message>
        <source>%1 written</source>
        <translation>%1 gravado</translation>
    </message>
    <message>
        <source>The write of %1 did not start</source>
        <translation>A gravação de %1 não começou</translation>
    </message>
    <message>
        <source>The write of %1 stopped at record %2 of %3: %4</source>
        <translation>A gravação de %1 parou no registro %2 de %3: %4</translation>
    </message>
    <message>
        <source>The link failed at record %2 of %3 of the write of %1: %4</source>
        <translation>A ligação falhou no registro %2 de %3 da gravação de %1: %4</translation>
    </message>
    <message>
        <source>The technician stopped the write of %1 at record %2 of %3</source>
        <translation>O técnico interrompeu a gravação de %1 no registro %2 de %3</translation>
    </message>
    <message>
        <source>Firmware: may be erased</source>
        <translation>Firmware: talvez apagado</translation>
    </message>
    <message>
        <source>Firmware: erased</source>
        <translation>Firmware: apagado</translation>
    </message>
    <message>
        <source>Firmware: partly written</source>
        <translation>Firmware: incompleto</translation>
    </message>
    <message>
        <source>Firmware: uncertain</source>
        <translation>Firmware: incerto</translation>
    </message>
    <message>
        <source>Firmware: written</source>
        <translation>Firmware: gravado</translation>
    </message>
</context>
<context>
    <name>EraseQuestion</name>
    <message>
        <source>y</source>
        <translation>s</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>sim</translation>
    </message>
    <message>
        <source>[y/N]</source>
        <translation>[s/N]</translation>
    </message>
</context>
<context>
    <name>ExitCode</name>
    <message>
        <source>versions read, ports listed, the bank written completely, or (--skip-current) nothing to write</source>
        <translation>versões lidas, portas listadas, o banco gravado por completo, ou (--skip-current) nada a gravar</translation>
    </message>
    <message>
        <source>another failure (standard output, the JSON lines or the log cannot be written, an unexpected error)</source>
        <translation>outra falha (a saída padrão, as linhas JSON ou o registro não podem ser escritos, um erro inesperado)</translation>
    </message>
    <message>
        <source>the command line is wrong</source>
        <translation>a linha de comando está errada</translation>
    </message>
    <message>
        <source>the port or the connection cannot be opened (the system&apos;s reason is printed)</source>
        <translation>a porta ou a conexão não abre (o motivo do sistema é mostrado)</translation>
    </message>
    <message>
        <source>the board did not answer the probe or the erase</source>
        <translation>a placa não respondeu à consulta ou ao apagamento</translation>
    </message>
    <message>
        <source>the board&apos;s loader is too old for this updater</source>
        <translation>o carregador da placa é antigo demais para este atualizador</translation>
    </message>
    <message>
        <source>the --image file was refused; nothing was sent</source>
        <translation>o arquivo --image foi recusado; nada foi enviado</translation>
    </message>
    <message>
        <source>the bank was erased but not written completely</source>
        <translation>o banco foi apagado mas não foi gravado por completo</translation>
    </message>
    <message>
        <source>the erase was not confirmed (answered no, or no terminal and no --yes)</source>
        <translation>o apagamento não foi confirmado (resposta não, ou sem terminal e sem --yes)</translation>
    </message>
    <message>
        <source>stopped by a signal; the bank may be erased or partly written</source>
        <translation>parado por um sinal; o banco pode estar apagado ou gravado em parte</translation>
    </message>
    <message>
        <source>stopped by Ctrl+C, Ctrl+Break or closing the console window; the bank may be erased or partly written</source>
        <translation>parado por Ctrl+C, Ctrl+Break ou pelo fechamento da janela do console; o banco pode estar apagado ou gravado em parte</translation>
    </message>
    <message>
        <source>--verify: the bank was written completely, but the board then did not report the image&apos;s version</source>
        <translation>--verify: o banco foi gravado por completo, mas depois a placa não informou a versão da imagem</translation>
    </message>
</context>
<context>
    <name>FlashJob</name>
    <message>
        <source>nothing was erased</source>
        <translation>nada foi apagado</translation>
    </message>
    <message>
        <source>unexpected outcome</source>
        <translation>resultado inesperado</translation>
    </message>
    <message>
        <source>no reply to the erase of %1: %2</source>
        <translation>sem resposta ao apagar %1: %2</translation>
    </message>
    <message>
        <source>the write of %1 did not start, the board did not take the first record: %2</source>
        <translation>a gravação de %1 não começou, a placa não aceitou o primeiro registro: %2</translation>
    </message>
    <message>
        <source>the link failed during the erase of %1: %2; %3</source>
        <translation>a ligação falhou ao apagar %1: %2; %3</translation>
    </message>
    <message>
        <source>interrupted during the erase: %1</source>
        <translation>interrompido durante o apagamento: %1</translation>
    </message>
    <message>
        <source>interrupted; %1</source>
        <translation>interrompido; %1</translation>
    </message>
    <message>
        <source>interrupted while reading %1; nothing was sent to the board</source>
        <translation>interrompido ao ler %1; nada foi enviado à placa</translation>
    </message>
    <message>
        <source>%1: %2; nothing was sent</source>
        <translation>%1: %2; nada foi enviado</translation>
    </message>
    <message>
        <source>carried firmware %1</source>
        <translation>firmware %1 que o programa traz</translation>
    </message>
    <message>
        <source>nothing was sent to the board</source>
        <translation>nada foi enviado à placa</translation>
    </message>
    <message>
        <source>standard input is not a terminal, so the erase cannot be confirmed; add --yes to erase bank %1 without asking</source>
        <translation>a entrada padrão não é um terminal, então o apagamento não pode ser confirmado; acrescente --yes para apagar o banco %1 sem perguntar</translation>
    </message>
    <message>
        <source>the version of %1 is not known, so %2 cannot compare it with the bank&apos;s</source>
        <translation>a versão de %1 não é conhecida, então %2 não pode compará-la com a do banco</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>não foi possível abrir %1: %2</translation>
    </message>
    <message>
        <source>(ports present: %1)</source>
        <translation>(portas presentes: %1)</translation>
    </message>
    <message>
        <source>(no serial ports are present)</source>
        <translation>(nenhuma porta serial presente)</translation>
    </message>
    <message>
        <source>interrupted while connecting to %1; nothing was sent to the board</source>
        <translation>interrompido ao conectar em %1; nada foi enviado à placa</translation>
    </message>
    <message>
        <source>cannot connect to %1: %2</source>
        <translation>não foi possível conectar em %1: %2</translation>
    </message>
    <message>
        <source>the board&apos;s loader answered %1: it is too old for this updater</source>
        <translation>o carregador da placa respondeu %1: é antigo demais para este atualizador</translation>
    </message>
    <message>
        <source>no reply from the board on %1</source>
        <translation>sem resposta da placa em %1</translation>
    </message>
    <message>
        <source>the link to %1 failed: %2</source>
        <translation>a ligação com %1 falhou: %2</translation>
    </message>
    <message>
        <source>interrupted; nothing was erased</source>
        <translation>interrompido; nada foi apagado</translation>
    </message>
    <message>
        <source>bank %1 already holds firmware %2: nothing written</source>
        <translation>o banco %1 já tem o firmware %2: nada gravado</translation>
    </message>
    <message>
        <source>erase bank %1 of the board on %2 and write %3?</source>
        <translation>apagar o banco %1 da placa em %2 e gravar %3?</translation>
    </message>
    <message>
        <source>not confirmed; nothing was erased</source>
        <translation>não confirmado; nada foi apagado</translation>
    </message>
    <message>
        <source>%1 written completely: %2, %3 records</source>
        <translation>%1 gravado por completo: %2, %3 registros</translation>
    </message>
    <message>
        <source>%1; the board now reports firmware %2 in bank %3</source>
        <translation>%1; a placa agora informa o firmware %2 no banco %3</translation>
    </message>
    <message>
        <source>bank %1 was written completely, but the board now reports firmware %2 there, not the image&apos;s %3</source>
        <translation>o banco %1 foi gravado por completo, mas a placa agora informa nele o firmware %2, não o %3 da imagem</translation>
    </message>
    <message>
        <source>bank %1 was written completely, but after the write the board&apos;s loader answered %2</source>
        <translation>o banco %1 foi gravado por completo, mas depois da gravação o carregador da placa respondeu %2</translation>
    </message>
    <message>
        <source>bank %1 was written completely, but the board did not answer the probe after the write</source>
        <translation>o banco %1 foi gravado por completo, mas a placa não respondeu à consulta depois da gravação</translation>
    </message>
    <message>
        <source>bank %1 was written completely, but the link failed before its version was read: %2</source>
        <translation>o banco %1 foi gravado por completo, mas a conexão falhou antes de a versão ser lida: %2</translation>
    </message>
    <message>
        <source>interrupted after the write: bank %1 was written completely but not verified</source>
        <translation>interrompido depois da gravação: o banco %1 foi gravado por completo mas não verificado</translation>
    </message>
    <message>
        <source>the write of %1 stopped at record %2 of %3: %4; %5</source>
        <translation>a gravação de %1 parou no registro %2 de %3: %4; %5</translation>
    </message>
    <message>
        <source>the link failed at record %2 of %3 of the write of %1: %4; %5</source>
        <translation>a ligação falhou no registro %2 de %3 da gravação de %1: %4; %5</translation>
    </message>
    <message>
        <source>the write of %1 was interrupted at record %2 of %3: %4</source>
        <translation>a gravação de %1 foi interrompida no registro %2 de %3: %4</translation>
    </message>
    <message>
        <source>%1: larger than any image the board takes (%2 bytes, at most %3); nothing was sent</source>
        <translation>%1: maior que qualquer imagem que a placa aceita (%2 bytes, no máximo %3); nada foi enviado</translation>
    </message>
    <message>
        <source>%1: larger than any image the board takes (more than %2 bytes); nothing was sent</source>
        <translation>%1: maior que qualquer imagem que a placa aceita (mais de %2 bytes); nada foi enviado</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>sem resposta</translation>
    </message>
</context>
<context>
    <name>FlashTool</name>
    <message>
        <source>Try &apos;ktr06-flash --help&apos;.</source>
        <translation>Veja &apos;ktr06-flash --help&apos;.</translation>
    </message>
    <message>
        <source>standard output</source>
        <translation>a saída padrão</translation>
    </message>
    <message>
        <source>ktr06-flash %1 writes the firmware of KTR06 boards over a serial port or the network.

It is a command-line program: it does nothing on a double-click. Open a command prompt in its folder and type, for example:

  ktr06-flash ports
  ktr06-flash --port %2 probe
  ktr06-flash --port %2 write --bank 1

&apos;ktr06-flash --help&apos; shows all of its options.

Press a key to close this window.
</source>
        <translation>ktr06-flash %1 grava o firmware de placas KTR06 pela porta serial ou pela rede.

É um programa de linha de comando: não faz nada com um duplo clique. Abra um prompt de comando na pasta dele e digite, por exemplo:

  ktr06-flash ports
  ktr06-flash --port %2 probe
  ktr06-flash --port %2 write --bank 1

&apos;ktr06-flash --help&apos; mostra todas as opções.

Tecle algo para fechar esta janela.
</translation>
    </message>
</context>
<context>
    <name>HexImageCheck</name>
    <message>
        <source>byte 0x%1</source>
        <translation>byte 0x%1</translation>
    </message>
    <message>
        <source>empty line before the end-of-file record</source>
        <translation>linha vazia antes do registro de fim de arquivo</translation>
    </message>
    <message>
        <source>a record starts with &apos;:&apos;, this line with %1</source>
        <translation>um registro começa com &apos;:&apos;, esta linha com %1</translation>
    </message>
    <message>
        <source>lower-case hexadecimal digit %1 at column %2: the board&apos;s loader reads upper case only</source>
        <translation>dígito hexadecimal minúsculo %1 na coluna %2: o carregador da placa só lê maiúsculas</translation>
    </message>
    <message>
        <source>%1 at column %2 is not a hexadecimal digit</source>
        <translation>%1 na coluna %2 não é um dígito hexadecimal</translation>
    </message>
    <message>
        <source>odd number of hexadecimal digits: a record is whole bytes</source>
        <translation>número ímpar de dígitos hexadecimais: um registro é feito de bytes inteiros</translation>
    </message>
    <message>
        <source>too short for a record: %1 bytes, at least %2 needed</source>
        <translation>curto demais para um registro: %1 bytes, são precisos pelo menos %2</translation>
    </message>
    <message>
        <source>byte count %1 says %2 data bytes, the line holds %3</source>
        <translation>a contagem de bytes %1 diz %2 bytes de dados, a linha tem %3</translation>
    </message>
    <message>
        <source>checksum %1 is wrong, the record&apos;s bytes need %2</source>
        <translation>a soma de verificação %1 está errada, os bytes do registro pedem %2</translation>
    </message>
    <message>
        <source>record type %1 is not one the board&apos;s loader takes (00 data, 01 end of file, 04 extended linear address)</source>
        <translation>o tipo de registro %1 não é um que o carregador da placa aceita (00 dados, 01 fim de arquivo, 04 endereço linear estendido)</translation>
    </message>
    <message>
        <source>the burst begun at line %1 ends after %2 records: a burst is 16 data records, xx00 to xxF0</source>
        <translation>o bloco iniciado na linha %1 termina depois de %2 registros: um bloco são 16 registros de dados, xx00 a xxF0</translation>
    </message>
    <message>
        <source>an extended-linear-address record holds 2 data bytes, this one %1</source>
        <translation>um registro de endereço linear estendido tem 2 bytes de dados, este tem %1</translation>
    </message>
    <message>
        <source>an extended-linear-address record has address 0000, this one %1</source>
        <translation>um registro de endereço linear estendido tem endereço 0000, este tem %1</translation>
    </message>
    <message>
        <source>segment %1 holds no data records</source>
        <translation>o segmento %1 não tem registros de dados</translation>
    </message>
    <message>
        <source>segment %1 comes after segment %2: segments must go up</source>
        <translation>o segmento %1 vem depois do segmento %2: os segmentos devem subir</translation>
    </message>
    <message>
        <source>a data record before any extended-linear-address record: the image begins with one</source>
        <translation>um registro de dados antes de qualquer registro de endereço linear estendido: a imagem começa com um</translation>
    </message>
    <message>
        <source>a data record holds 16 bytes, this one %1</source>
        <translation>um registro de dados tem 16 bytes, este tem %1</translation>
    </message>
    <message>
        <source>a burst begins at an address ending in 00, this record is at %1</source>
        <translation>um bloco começa em um endereço terminado em 00, este registro está em %1</translation>
    </message>
    <message>
        <source>block %1 comes after block %2: addresses must go up</source>
        <translation>o bloco %1 vem depois do bloco %2: os endereços devem subir</translation>
    </message>
    <message>
        <source>the burst begun at line %1 needs address %2 next, this record is at %3</source>
        <translation>o bloco iniciado na linha %1 precisa do endereço %2 a seguir, este registro está em %3</translation>
    </message>
    <message>
        <source>an end-of-file record holds no data, this one %1 bytes</source>
        <translation>um registro de fim de arquivo não tem dados, este tem %1 bytes</translation>
    </message>
    <message>
        <source>an end-of-file record has address 0000, this one %1</source>
        <translation>um registro de fim de arquivo tem endereço 0000, este tem %1</translation>
    </message>
    <message>
        <source>the end-of-file record comes before any data: the image begins with an extended-linear-address record</source>
        <translation>o registro de fim de arquivo vem antes de qualquer dado: a imagem começa com um registro de endereço linear estendido</translation>
    </message>
    <message>
        <source>the end-of-file record is missing</source>
        <translation>falta o registro de fim de arquivo</translation>
    </message>
    <message>
        <source>larger than any image the board takes (%1 bytes, at most %2)</source>
        <translation>maior que qualquer imagem que a placa aceita (%1 bytes, no máximo %2)</translation>
    </message>
    <message>
        <source>text after the end-of-file record</source>
        <translation>texto depois do registro de fim de arquivo</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Serial port %1 open</source>
        <translation>Porta serial %1 aberta</translation>
    </message>
    <message>
        <source>No serial port given: type or pick one</source>
        <translation>Nenhuma porta serial dada: digite ou escolha uma</translation>
    </message>
    <message>
        <source>A write into %1 is under way: closing now stops it and leaves %1 partly written. Stop the write and close?</source>
        <translation>Uma gravação em %1 está em andamento: fechar agora a interrompe e deixa %1 gravado só em parte. Interromper a gravação e fechar?</translation>
    </message>
    <message>
        <source>A write into %1 is under way: closing the link now stops it and leaves %1 partly written. Stop the write and close the link?</source>
        <translation>Uma gravação em %1 está em andamento: fechar a ligação agora a interrompe e deixa %1 gravado só em parte. Interromper a gravação e fechar a ligação?</translation>
    </message>
    <message>
        <source>Serial link: open</source>
        <translation>Ligação serial: aberta</translation>
    </message>
    <message>
        <source>Serial link: closed</source>
        <translation>Ligação serial: fechada</translation>
    </message>
    <message>
        <source>Network link: connected</source>
        <translation>Ligação de rede: conectada</translation>
    </message>
    <message>
        <source>Network link: connecting</source>
        <translation>Ligação de rede: conectando</translation>
    </message>
    <message>
        <source>Network link: not connected</source>
        <translation>Ligação de rede: desconectada</translation>
    </message>
    <message>
        <source>Cancel conn&amp;ecting</source>
        <translation>Cancelar con&amp;exão</translation>
    </message>
    <message>
        <source>Connecting to %1 given up</source>
        <translation>Conexão com %1 cancelada</translation>
    </message>
    <message>
        <source>Could not open the serial port %1: %2</source>
        <translation>Falha ao abrir a porta serial %1: %2</translation>
    </message>
    <message>
        <source>Plug in the board&apos;s adapter or pick one of the ports present, then try again.</source>
        <translation>Conecte o adaptador da placa ou escolha uma das portas presentes e tente de novo.</translation>
    </message>
    <message>
        <source>Type or pick the board&apos;s serial port, then try again.</source>
        <translation>Digite ou escolha a porta serial da placa e tente de novo.</translation>
    </message>
    <message>
        <source>Check the adapter and its cable, then try again.</source>
        <translation>Verifique o adaptador e o cabo e tente de novo.</translation>
    </message>
    <message>
        <source>Writing %1</source>
        <translation>Gravando %1</translation>
    </message>
    <message>
        <source>Writing %1: waiting for the line to fall quiet</source>
        <translation>Gravando %1: aguardando a linha silenciar</translation>
    </message>
    <message>
        <source>Writing %1: checking what the board received</source>
        <translation>Gravando %1: conferindo o que a placa recebeu</translation>
    </message>
</context>
<context>
    <name>OpenFailure</name>
    <message>
        <source>serial ports are devices under /dev.</source>
        <translation>portas seriais são dispositivos em /dev.</translation>
    </message>
    <message>
        <source>it is a directory.</source>
        <translation>é um diretório.</translation>
    </message>
    <message>
        <source>it is not a device.</source>
        <translation>não é um dispositivo.</translation>
    </message>
    <message>
        <source>it makes new pseudo-terminals.</source>
        <translation>ele cria novos pseudoterminais.</translation>
    </message>
    <message>
        <source>it is not a terminal.</source>
        <translation>não é um terminal.</translation>
    </message>
    <message>
        <source>%1 is not a serial port: %2</source>
        <translation>%1 não é uma porta serial: %2</translation>
    </message>
    <message>
        <source>%1 (process %2)</source>
        <translation>%1 (processo %2)</translation>
    </message>
    <message>
        <source>It is in use by another program: %1.</source>
        <translation>Ela está em uso por outro programa: %1.</translation>
    </message>
    <message>
        <source>Serial ports present: %1.</source>
        <translation>Portas seriais presentes: %1.</translation>
    </message>
    <message>
        <source>It is already open in this program.</source>
        <translation>Ela já está aberta neste programa.</translation>
    </message>
    <message>
        <source>It is in use by another program.</source>
        <translation>Ela está em uso por outro programa.</translation>
    </message>
    <message>
        <source>No permission to use it: add your user to the dialout group (sudo usermod -aG dialout $USER), then log out and log in again.</source>
        <translation>Sem permissão para usá-la: acrescente seu usuário ao grupo dialout (sudo usermod -aG dialout $USER), depois saia da sessão e entre de novo.</translation>
    </message>
    <message>
        <source>ModemManager may be probing it just after it was plugged in: wait a few seconds and try again.</source>
        <translation>O ModemManager pode estar testando-a logo depois de conectada: espere alguns segundos e tente de novo.</translation>
    </message>
    <message>
        <source>Device:</source>
        <translation>Dispositivo:</translation>
    </message>
    <message>
        <source>No serial ports are present.</source>
        <translation>Nenhuma porta serial presente.</translation>
    </message>
    <message>
        <source>No permission to use it: add your user to the %1 group (sudo usermod -aG %1 $USER), then log out and log in again.</source>
        <translation>Sem permissão para usá-la: acrescente seu usuário ao grupo %1 (sudo usermod -aG %1 $USER), depois saia da sessão e entre de novo.</translation>
    </message>
    <message>
        <source>No permission to use it: it belongs to %1 (group %2) with mode %3, which lets no group use it, so joining a group does not help. Ask an administrator to give it to the dialout group with mode 0660.</source>
        <translation>Sem permissão para usá-la: ela pertence a %1 (grupo %2) com modo %3, que não deixa nenhum grupo usá-la, então entrar em um grupo não adianta. Peça a um administrador que a passe ao grupo dialout com modo 0660.</translation>
    </message>
    <message>
        <source>No serial port was named: type its name (COM1, ttyUSB0, /dev/ttyUSB0) or pick it from the list of ports.</source>
        <translation>Nenhuma porta serial foi indicada: digite o nome dela (COM1, ttyUSB0, /dev/ttyUSB0) ou escolha-a na lista de portas.</translation>
    </message>
    <message>
        <source>There is no such COM port on this computer: pick one of the ports present, or find the adapter&apos;s number in Device Manager, under Ports (COM &amp; LPT).</source>
        <translation>Não existe essa porta COM neste computador: escolha uma das portas presentes, ou veja o número do adaptador no Gerenciador de Dispositivos, em Portas (COM e LPT).</translation>
    </message>
    <message>
        <source>The port is in use by another program (a terminal, the updater&apos;s window, another ktr06-flash): close it and try again.</source>
        <translation>A porta está em uso por outro programa (um terminal, a janela do atualizador, outro ktr06-flash): feche-o e tente de novo.</translation>
    </message>
    <message>
        <source>The adapter does not answer: unplug it, plug it back in and try again; if it goes on failing, reinstall its driver.</source>
        <translation>O adaptador não responde: desconecte-o, conecte-o de novo e tente outra vez; se continuar falhando, reinstale o driver dele.</translation>
    </message>
    <message>
        <source>The adapter is not connected: plug it in, then check its COM number in Device Manager.</source>
        <translation>O adaptador não está conectado: conecte-o e confira o número COM dele no Gerenciador de Dispositivos.</translation>
    </message>
    <message>
        <source>Windows does not take this as a COM port: give its name as COM3, COM10 and so on, as Device Manager shows it.</source>
        <translation>O Windows não aceita isto como porta COM: dê o nome como COM3, COM10 e assim por diante, como o Gerenciador de Dispositivos mostra.</translation>
    </message>
</context>
<context>
    <name>Outcome</name>
    <message>
        <source>a burst was not acknowledged after every sending</source>
        <translation>um bloco não foi confirmado depois de todos os envios</translation>
    </message>
    <message>
        <source>an address record was not acknowledged</source>
        <translation>um registro de endereço não foi confirmado</translation>
    </message>
    <message>
        <source>the board asked for the same burst again too often</source>
        <translation>a placa pediu o mesmo bloco de novo vezes demais</translation>
    </message>
    <message>
        <source>the last bytes did not leave in time</source>
        <translation>os últimos bytes não saíram a tempo</translation>
    </message>
    <message>
        <source>the board&apos;s replies fell out of step with the bursts sent</source>
        <translation>as respostas da placa saíram de ordem em relação aos blocos enviados</translation>
    </message>
    <message>
        <source>a reply came after the last record, while none was owed</source>
        <translation>uma resposta chegou depois do último registro, quando nenhuma era devida</translation>
    </message>
    <message>
        <source>run the write again</source>
        <translation>repita a gravação</translation>
    </message>
    <message>
        <source>check that the board is powered and connected, then try again</source>
        <translation>verifique se a placa está ligada e conectada e tente de novo</translation>
    </message>
    <message>
        <source>check the cable or the network, then try again</source>
        <translation>verifique o cabo ou a rede e tente de novo</translation>
    </message>
    <message>
        <source>the board&apos;s loader must be replaced before it can be updated</source>
        <translation>o carregador da placa precisa ser trocado antes de ela poder ser atualizada</translation>
    </message>
    <message>
        <source>the link ended</source>
        <translation>a conexão terminou</translation>
    </message>
    <message>
        <source>the board closed the link</source>
        <translation>a placa fechou a conexão</translation>
    </message>
    <message>
        <source>the board reset the connection</source>
        <translation>a placa reiniciou a conexão</translation>
    </message>
    <message>
        <source>the serial device went away</source>
        <translation>o dispositivo serial desapareceu</translation>
    </message>
    <message>
        <source>reading from the link failed</source>
        <translation>a leitura da conexão falhou</translation>
    </message>
    <message>
        <source>%1 may be erased</source>
        <translation>%1 pode estar apagado</translation>
    </message>
    <message>
        <source>%1 is erased and holds no firmware</source>
        <translation>%1 está apagado e não tem firmware</translation>
    </message>
    <message>
        <source>%1 holds only part of the image</source>
        <translation>%1 tem só parte da imagem</translation>
    </message>
    <message>
        <source>%1 may hold the whole image or only part of it</source>
        <translation>%1 pode ter a imagem inteira ou só parte dela</translation>
    </message>
    <message>
        <source>%1 holds the whole image</source>
        <translation>%1 tem a imagem inteira</translation>
    </message>
</context>
<context>
    <name>OutputStream</name>
    <message>
        <source>cannot write %1: %2</source>
        <translation>não foi possível escrever %1: %2</translation>
    </message>
    <message>
        <source>it was closed when ktr06-flash started</source>
        <translation>ela estava fechada quando o ktr06-flash começou</translation>
    </message>
</context>
<context>
    <name>PortListing</name>
    <message>
        <source>1 serial port</source>
        <translation>1 porta serial</translation>
    </message>
    <message>
        <source>%1 serial ports</source>
        <translation>%1 portas seriais</translation>
    </message>
</context>
<context>
    <name>ProgressMeter</name>
    <message>
        <source>%1/%2 records</source>
        <translation>%1/%2 registros</translation>
    </message>
    <message>
        <source>attempt %1  errors %2</source>
        <translation>tentativa %1  erros %2</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>faltam %1</translation>
    </message>
</context>
<context>
    <name>SessionLog</name>
    <message>
        <source>cannot write the log %1: %2</source>
        <translation>não foi possível escrever o registro %1: %2</translation>
    </message>
    <message>
        <source>nobody reads this named pipe</source>
        <translation>ninguém lê este pipe nomeado</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Usage: ktr06-updater [--help] [--version]

Opens the KTR06 firmware updater&apos;s window: link to a board over a serial
port or the network, read the firmware versions of its two banks, erase a
bank and write the carried firmware into it.
</source>
        <translation>Uso: ktr06-updater [--help] [--version]

Abre a janela do atualizador de firmware do KTR06: conectar a uma placa por
uma porta serial ou pela rede, ler as versões de firmware dos seus dois bancos,
apagar um banco e gravar nele o firmware que o atualizador traz.
</translation>
    </message>
    <message>
        <source>Options:
  -h, --help     Show this help and exit.
  -v, --version  Show the updater&apos;s and the carried firmware&apos;s versions.
</source>
        <translation>Opções:
  -h, --help     Mostra esta ajuda e termina.
  -v, --version  Mostra as versões do atualizador e do firmware que ele traz.
</translation>
    </message>
    <message>
        <source>The window needs a graphical display (DISPLAY or WAYLAND_DISPLAY). From a
terminal, a script or a fleet job, use ktr06-flash (ktr06-flash --help).
</source>
        <translation>A janela precisa de uma tela gráfica (DISPLAY ou WAYLAND_DISPLAY). Em um
terminal, um script ou um trabalho da frota, use o ktr06-flash
(ktr06-flash --help).
</translation>
    </message>
    <message>
        <source>The window opens on the Windows desktop, from the Start menu or with a
double-click. From a Command Prompt, a script or a fleet job, use
ktr06-flash.exe (ktr06-flash.exe --help).
</source>
        <translation>A janela abre na área de trabalho do Windows, pelo menu Iniciar ou com um
clique duplo. No Prompt de Comando, em um script ou num trabalho da frota, use
o ktr06-flash.exe (ktr06-flash.exe --help).
</translation>
    </message>
    <message>
        <source>ktr06-updater: the display %1 does not answer, so the window cannot open on it; start the updater in a graphical session, or use ktr06-flash from a terminal.
</source>
        <translation>ktr06-updater: a tela %1 não responde, então a janela não pode abrir nela; inicie o atualizador em uma sessão gráfica, ou use o ktr06-flash em um terminal.
</translation>
    </message>
</context>
<context>
    <name>SystemError</name>
    <message>
        <source>No such file or directory</source>
        <translation>Arquivo ou diretório inexistente</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Permissão negada</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>Operação não permitida</translation>
    </message>
    <message>
        <source>Device or resource busy</source>
        <translation>Dispositivo ou recurso ocupado</translation>
    </message>
    <message>
        <source>Resource temporarily unavailable</source>
        <translation>Recurso temporariamente indisponível</translation>
    </message>
    <message>
        <source>No such device or address</source>
        <translation>Dispositivo ou endereço inexistente</translation>
    </message>
    <message>
        <source>No such device</source>
        <translation>Dispositivo inexistente</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>Erro de entrada/saída</translation>
    </message>
    <message>
        <source>Not a terminal</source>
        <translation>Não é um terminal</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>É um diretório</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>Não é um diretório</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>Sistema de arquivos somente para leitura</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>Nome de arquivo longo demais</translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <translation>Níveis demais de links simbólicos</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>Arquivos abertos demais</translation>
    </message>
    <message>
        <source>Connection refused</source>
        <translation>Conexão recusada</translation>
    </message>
    <message>
        <source>Connection reset by peer</source>
        <translation>Conexão reiniciada pelo outro lado</translation>
    </message>
    <message>
        <source>Connection aborted</source>
        <translation>Conexão abortada</translation>
    </message>
    <message>
        <source>Connection timed out</source>
        <translation>Tempo de conexão esgotado</translation>
    </message>
    <message>
        <source>No route to host</source>
        <translation>Sem rota para o host</translation>
    </message>
    <message>
        <source>Network is unreachable</source>
        <translation>Rede inalcançável</translation>
    </message>
    <message>
        <source>Network is down</source>
        <translation>A rede está fora do ar</translation>
    </message>
    <message>
        <source>Host is down</source>
        <translation>O host está fora do ar</translation>
    </message>
    <message>
        <source>Cannot assign requested address</source>
        <translation>Não é possível usar o endereço pedido</translation>
    </message>
    <message>
        <source>Broken pipe</source>
        <translation>Conexão interrompida</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Não conectado</translation>
    </message>
    <message>
        <source>Name or service not known</source>
        <translation>Nome ou serviço desconhecido</translation>
    </message>
    <message>
        <source>Temporary failure in name resolution</source>
        <translation>Falha temporária na resolução de nomes</translation>
    </message>
    <message>
        <source>Non-recoverable failure in name resolution</source>
        <translation>Falha irrecuperável na resolução de nomes</translation>
    </message>
    <message>
        <source>No address associated with hostname</source>
        <translation>Nenhum endereço associado ao nome</translation>
    </message>
    <message>
        <source>Address family for hostname not supported</source>
        <translation>Família de endereços do nome não suportada</translation>
    </message>
    <message>
        <source>%1 (code %2)</source>
        <translation>%1 (código %2)</translation>
    </message>
    <message>
        <source>Incorrect function</source>
        <translation>Função incorreta</translation>
    </message>
    <message>
        <source>The system cannot find the file specified</source>
        <translation>O sistema não pode encontrar o arquivo especificado</translation>
    </message>
    <message>
        <source>The system cannot find the path specified</source>
        <translation>O sistema não pode encontrar o caminho especificado</translation>
    </message>
    <message>
        <source>Access is denied</source>
        <translation>Acesso negado</translation>
    </message>
    <message>
        <source>The handle is invalid</source>
        <translation>O identificador é inválido</translation>
    </message>
    <message>
        <source>The device is not ready</source>
        <translation>O dispositivo não está pronto</translation>
    </message>
    <message>
        <source>A device attached to the system is not functioning</source>
        <translation>Um dispositivo conectado ao sistema não está funcionando</translation>
    </message>
    <message>
        <source>The process cannot access the file because it is being used by another process</source>
        <translation>O processo não pode acessar o arquivo porque ele está sendo usado por outro processo</translation>
    </message>
    <message>
        <source>The parameter is incorrect</source>
        <translation>O parâmetro está incorreto</translation>
    </message>
    <message>
        <source>The semaphore timeout period has expired</source>
        <translation>O tempo limite do semáforo expirou</translation>
    </message>
    <message>
        <source>The filename, directory name, or volume label syntax is incorrect</source>
        <translation>A sintaxe do nome do arquivo, do nome do diretório ou do rótulo do volume está incorreta</translation>
    </message>
    <message>
        <source>The I/O operation has been aborted because of either a thread exit or an application request</source>
        <translation>A operação de E/S foi anulada devido a uma saída de thread ou a uma solicitação de aplicativo</translation>
    </message>
    <message>
        <source>The request could not be performed because of an I/O device error</source>
        <translation>A solicitação não pôde ser executada devido a um erro no dispositivo de E/S</translation>
    </message>
    <message>
        <source>The device is not connected</source>
        <translation>O dispositivo não está conectado</translation>
    </message>
</context>
<context>
    <name>TcpLink</name>
    <message>
        <source>cancelled</source>
        <translation>cancelado</translation>
    </message>
    <message>
        <source>no connection within %1 s</source>
        <translation>sem conexão em %1 s</translation>
    </message>
</context>
<context>
    <name>Terminal</name>
    <message>
        <source>it is a folder, not a file</source>
        <translation>é uma pasta, não um arquivo</translation>
    </message>
</context>
</TS>
